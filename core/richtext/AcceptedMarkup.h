// The elements and attributes that survive cleaning of message rich text.
#pragma once

#include <string>
#include <vector>

extern const std::vector<std::string> acceptedXmlTagList;
extern const std::vector<std::string> acceptedAttributeList;
