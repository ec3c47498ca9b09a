#include "core/model/SearchModifier.h"

#include "core/runtime/TeliqAssert.h"

#include <utility>

SearchModifier::SearchModifier(SearchModifierType type_, std::string stringValue_)
    : type(type_)
    , stringValue(std::move(stringValue_))
{
    TELIQ_ASSERT(type == SearchModifierType::SHARED_IN || type == SearchModifierType::SHARED_BY
        || type == SearchModifierType::WITH);
}

SearchModifier::SearchModifier(SearchModifierType type_, int64_t timeValue_)
    : type(type_)
    , timeValue(timeValue_)
{
    TELIQ_ASSERT(type == SearchModifierType::START_DATE || type == SearchModifierType::END_DATE);
}
