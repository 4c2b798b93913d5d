/*
 * Checks the shape of an administrator command first, then builds the services for this one call
 * and hands them to the chosen action. Adding and resetting both get their password through
 * newPasswordHash, which gives a hash, or nothing once the reason stands on err. A refusal writes
 * its reason to err and returns 1 before the administrator's row is changed.
 */
#include "tasks/AdminCommand.h"

#include "core/Clock.h"
#include "http/GatewayServices.h"
#include "security/AdminAccountRules.h"
#include "security/AdminCredential.h"
#include "storage/AdminRepository.h"
#include "storage/SessionRepository.h"
#include "tasks/PasswordPrompt.h"
#include "tasks/TaskServices.h"

#include <iostream>

namespace {

const char* const adminUsage =
    "usage: pelko-gateway admin add NAME | admin reset-password NAME | admin list\n";

// The new password's hash, or nothing after saying why the password does not fit.
std::optional<std::string> newPasswordHash(GatewayServices& services, std::istream& in, std::ostream& err) {
    // The exceptions of readNewPassword (no input, two different entries) are not caught here and
    // leave runAdminCommand as well.
    const std::string password = readNewPassword(in);
    if (const char* problem = AdminAccountRules::passwordProblem(password)) {
        err << "pelko-gateway: " << problem << "\n";
        return std::nullopt;
    }
    return services.passwords.hash(password);
}

int addAdmin(GatewayServices& services, const std::string& name, std::istream& in, std::ostream& out,
             std::ostream& err) {
    if (const char* problem = AdminAccountRules::usernameProblem(name)) {
        err << "pelko-gateway: " << problem << "\n";
        return 1;
    }
    AdminRepository admins(services.databases.forThisThread());
    // Looked up before the prompt, so that nobody types a password for a name that is taken.
    if (admins.findByUsername(name)) {
        err << "pelko-gateway: an administrator named " << name << " exists already\n";
        return 1;
    }
    const std::optional<std::string> hash = newPasswordHash(services, in, err);
    if (!hash) return 1;
    // The name can be taken by another process while the password is being typed, so the insert's
    // own answer counts and not the lookup above.
    if (!admins.addAdmin(name, *hash)) {
        err << "pelko-gateway: an administrator named " << name << " exists already\n";
        return 1;
    }
    // Comes after the insert: a refused add must leave the bootstrap credential usable.
    AdminCredential::forget(services.config);
    out << "Administrator " << name << " added.\n";
    return 0;
}

int resetPassword(GatewayServices& services, const std::string& name, std::istream& in, std::ostream& out,
                  std::ostream& err) {
    Database& db = services.databases.forThisThread();
    if (!AdminRepository(db).findByUsername(name)) {
        err << "pelko-gateway: no administrator is named " << name << "\n";
        return 1;
    }
    const std::optional<std::string> hash = newPasswordHash(services, in, err);
    if (!hash) return 1;
    // Gives the administrator's id, which ending the sessions needs, or nothing when the name has
    // gone since the lookup.
    const std::optional<std::int64_t> adminId = AdminRepository(db).setPassword(name, *hash);
    if (!adminId) {
        err << "pelko-gateway: no administrator is named " << name << "\n";
        return 1;
    }
    // Whoever held the old password may hold a session too.
    SessionRepository(db).endAdminSessions(*adminId);
    out << "Password of " << name << " changed; its sessions ended.\n";
    return 0;
}

int listAdmins(GatewayServices& services, std::ostream& out) {
    for (const AdminListing& admin : AdminRepository(services.databases.forThisThread()).list())
        out << admin.username << "\t" << Clock::isoTime(admin.createdAtMs) << "\n";
    return 0;
}

} // namespace

int runAdminCommand(const GatewayConfig& config, const std::vector<std::string>& arguments, std::istream& in,
                    std::ostream& out, std::ostream& err) {
    const std::string action = arguments.empty() ? "" : arguments[0];
    // Exactly one name for add and reset-password, none for list: "add mia" passes, while "add"
    // alone and "list mia" get the usage text and status 2.
    const bool named = (action == "add" || action == "reset-password") && arguments.size() == 2;
    if (!named && !(action == "list" && arguments.size() == 1)) {
        err << adminUsage;
        return 2;
    }
    // Built after the check, because this migrates the schema: a mistyped command must not touch
    // the database.
    const std::unique_ptr<GatewayServices> services = servicesForTask(config);
    if (action == "list") return listAdmins(*services, out);
    if (action == "add") return addAdmin(*services, arguments[1], in, out, err);
    return resetPassword(*services, arguments[1], in, out, err);
}
