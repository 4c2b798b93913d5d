#pragma once

#include <QString>

// Prefixes of the messages that say a step after a completed action failed: the action
// stands, only what follows it could not be done.
namespace FollowUpMessages {
inline const QString accountHistory = QStringLiteral("账户记录刷新失败：");
inline const QString tickets = QStringLiteral("工单列表刷新失败：");
inline const QString downloadHistory = QStringLiteral("下载记录保存失败：");
inline const QString membershipPlans = QStringLiteral("会员规格列表刷新失败：");
} // namespace FollowUpMessages
