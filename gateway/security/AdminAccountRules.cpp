/*
 * Checks an administrator's name against a pattern and the password by its length alone, answering
 * a fixed message for the user or nullptr.
 */
#include "security/AdminAccountRules.h"

#include <QString>

#include <regex>

namespace {

const char* const badAdminUsername = "管理员账号格式不正确：请使用 3–32 位英文、数字或下划线。";
const char* const shortAdminPassword = "管理员密码至少需要 8 位。";
const char* const longAdminPassword = "管理员密码不能超过 256 位。";

} // namespace

namespace AdminAccountRules {

const char* usernameProblem(const std::string& username) {
    static const std::regex namePattern("^[A-Za-z0-9_]{3,32}$");
    return std::regex_match(username, namePattern) ? nullptr : badAdminUsername;
}

const char* passwordProblem(const std::string& password) {
    // Counts Unicode code points rather than UTF-8 bytes, so a Chinese character or an emoji of
    // one code point counts once. Lengths of exactly 8 and 256 pass.
    const qsizetype characters = QString::fromStdString(password).toUcs4().size();
    if (characters < 8) return shortAdminPassword;
    if (characters > 256) return longAdminPassword;
    return nullptr;
}

} // namespace AdminAccountRules
