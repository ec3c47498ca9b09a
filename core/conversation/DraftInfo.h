// A room's draft in the form in which the message box hands it over: text,
// mentions and the files that can be sent again.
#pragma once

#include "core/model/FileData.h"
#include "core/richtext/MentionInfo.h"

#include <string>
#include <vector>

struct DraftInfo {
    std::string text;
    std::vector<model::MentionInfo> mentions;
    std::vector<FileData> files;
};
