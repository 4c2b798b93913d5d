#include "cards/MembershipCodeIssuer.h"

#include "storage/CodeRepository.h"
#include "storage/Database.h"
#include "storage/PlanRepository.h"

#include <stdexcept>

std::vector<std::string> issueMembershipCodes(Database& db, const std::string& planId, int count) {
    if (count < 1 || count > 10000)
        throw std::runtime_error("the number of codes must be between 1 and 10000");
    const auto plan = PlanRepository(db).plan(planId);
    if (!plan) throw std::runtime_error("no membership plan with the id " + planId);
    std::vector<std::string> codes;
    CodeRepository repository(db);
    db.transaction([&] {
        for (int i = 0; i < count; ++i) {
            codes.push_back(CodeRepository::newCode());
            repository.addMembershipCode(codes.back(), plan->durationDays, plan->permanent);
        }
    });
    return codes;
}
