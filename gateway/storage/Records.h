#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Rows of the store as the repositories hand them to routes.

struct SourceRecord {
    std::string id;
    std::string name;
    std::int64_t sortOrder = 0;
};

struct PackRecord {
    std::string id;
    std::string sourceId;
    std::string sourceName; // the source's name, or its id when the source is gone
    std::string game;
    std::string title;
    std::string size;
    std::int64_t priceCents = 0;
    bool memberIncluded = true;
    bool freePreview = false;
    bool published = true;
    std::optional<std::string> iconUrl;
    std::optional<std::string> coverUrl;
    std::optional<std::string> filesFromPackId; // reuses that pack's files
    std::int64_t sortOrder = 0;
};

struct PackFile {
    int index = 0;
    std::string objectKey;
    std::string fileName;
    std::int64_t bytes = 0;
};

struct PlanRecord {
    std::string id;
    std::string name;
    bool permanent = false;
    std::int64_t durationDays = 0;
    std::int64_t priceCents = 0;
    std::string description;
    bool published = true;
    std::int64_t sortOrder = 0;
};
