// A narrowing of a search that the user typed ("in:", "from:", "After:",
// "Before:", "With:"): read by the local message search and the server search.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class SearchModifierType : int32_t {
    UNKNOWN = 0,
    SHARED_IN = 1,
    SHARED_BY = 2,
    START_DATE = 3,
    END_DATE = 4,
    WITH = 5,
};

struct SearchModifier {
    SearchModifier() = default;
    // The text kinds (SHARED_IN, SHARED_BY, WITH); another type is reported
    // and the modifier is still built.
    SearchModifier(SearchModifierType type_, std::string stringValue_);
    // The time kinds (START_DATE, END_DATE); another type is reported and the
    // modifier is still built.
    SearchModifier(SearchModifierType type_, int64_t timeValue_);
    // Every field as given, unchecked.
    SearchModifier(SearchModifierType type_, std::string stringValue_, int64_t timeValue_)
        : type(type_)
        , stringValue(std::move(stringValue_))
        , timeValue(timeValue_)
    {
    }

    SearchModifierType type = SearchModifierType::UNKNOWN;
    // A room id (SHARED_IN) or a person id (SHARED_BY, WITH) in its text form.
    std::string stringValue;
    // Milliseconds since 1970 (START_DATE, END_DATE).
    int64_t timeValue = 0;
};
