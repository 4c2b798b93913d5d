#pragma once

#include <stdexcept>
#include <string>

// A request the gateway turns down: a non-2xx status and a short Chinese sentence
// that the client shows to people as it stands.
class Refusal : public std::runtime_error {
  public:
    Refusal(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

// Sentences shared by several domains.
namespace Refusals {
inline const char* const notJsonObject = "请求内容不是有效的 JSON 对象。";
inline const char* const bodyTooLarge = "请求内容过大。";
inline const char* const signInRequired = "登录会话已失效，请重新登录。";
inline const char* const adminSignInRequired = "管理员登录已失效，请重新登录。";
inline const char* const unavailable = "服务暂时不可用，请稍后再试。";
inline const char* const notFound = "接口不存在。";
inline const char* const requestTimeout = "请求超时。";
inline const char* const headTooLarge = "请求头过大。";
inline const char* const malformedRequest = "请求格式不正确。";
inline const char* const versionNotSupported = "不支持此 HTTP 版本。";
inline const char* const codingNotSupported = "不支持此传输编码。";
inline const char* const tooManyConnections = "来自同一地址的连接过多，请稍后再试。";
inline const char* const busy = "服务繁忙，请稍后再试。";
inline const char* const stopping = "服务正在停止，请稍后再试。";
inline const char* const rangeNotSatisfiable = "请求的范围超出内容长度。";
inline const char* const packUnavailable = "资源包不存在或已下架。";

// "请求字段 <key> 缺失或类型不正确。"
std::string badField(const std::string& key);
} // namespace Refusals
