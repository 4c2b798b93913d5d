/*
 * Collects the stored text overrides into one object, which stays {} when there are none.
 */
#include "routes/TextsAnswer.h"

#include "storage/ContentRepository.h"

Json textsAnswer(Database& db) {
    Json texts = Json::object();
    for (const auto& [key, value] : ContentRepository(db).texts())
        texts[key] = value;
    return {{"texts", std::move(texts)}};
}
