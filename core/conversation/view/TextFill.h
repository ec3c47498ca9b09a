// Filling the slots of localized sentences, and the check of values that go
// into raw template placeholders.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Fills "{{name}}" with the value of that name unchanged and
// "{{name:encode}}" HTML-encoded, in one pass over the format: text a value
// brings in is never read for slots, so a name holding "{{1}}" or "{{via}}"
// shows as written. Slots without a value stay as they are.
std::string fillSlots(std::string_view format, const std::vector<std::pair<std::string, std::string>>& slots);

// "{{0}}" takes values[0], "{{1}}" values[1], and so on (fillSlots).
std::string stringApplyFormat(std::string_view format, const std::vector<std::string>& values);

// The value when it holds only ASCII letters, digits, "-", "_", "." and ":"
// (ids, numbers, class words), else the empty text: what may go into a raw
// placeholder without being markup the builder made.
std::string rawToken(std::string_view value);
