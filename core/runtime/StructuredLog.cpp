#include "core/runtime/StructuredLog.h"

#include "core/runtime/StringUtils.h"

namespace StructuredLog {

namespace {
std::string quoted(const std::string& text)
{
    return "\"" + StringUtils::replaceAll_(text, "\"", "\\\"") + "\"";
}
} // namespace

std::string Integral::toString() const
{
    return std::to_string(value_);
}

std::string String::toString() const
{
    return quoted(value_);
}

std::string Boolean::toString() const
{
    return value_ ? "true" : "false";
}

std::string Guid::toString() const
{
    return "\"" + value_.toTeliqString() + "\"";
}

std::string SizeT::toString() const
{
    return std::to_string(value_);
}

std::string TimeT::toString() const
{
    return std::to_string(value_);
}

KeyValue::KeyValue(const std::string& key_, int value_)
    : key(key_)
    , value(std::make_shared<Integral>(value_))
{
}

KeyValue::KeyValue(const std::string& key_, bool value_)
    : key(key_)
    , value(std::make_shared<Boolean>(value_))
{
}

KeyValue::KeyValue(const std::string& key_, const char* value_)
    : key(key_)
    , value(std::make_shared<String>(value_ ? value_ : ""))
{
}

KeyValue::KeyValue(const std::string& key_, const teliq::guid& value_)
    : key(key_)
    , value(std::make_shared<Guid>(value_))
{
}

KeyValue::KeyValue(const std::string& key_, long value_)
    : key(key_)
    , value(std::make_shared<TimeT>(value_))
{
}

KeyValue::KeyValue(const std::string& key_, std::shared_ptr<Value> value_)
    : key(key_)
    , value(std::move(value_))
{
}

std::string KeyValue::toString() const
{
    return quoted(key) + ":" + (value ? value->toString() : std::string("null"));
}

std::shared_ptr<Object> Object::add(const KeyValue& pair)
{
    pairs_.push_back(pair);
    return shared_from_this();
}

std::shared_ptr<Object> Object::add(std::vector<KeyValue>&& pairs)
{
    for (auto& pair : pairs)
        pairs_.push_back(std::move(pair));
    return shared_from_this();
}

std::string Object::toString() const
{
    std::string text = "{";
    for (size_t i = 0; i < pairs_.size(); ++i) {
        if (i)
            text += ",";
        text += pairs_[i].toString();
    }
    return text + "}";
}

std::shared_ptr<Array> Array::add(std::shared_ptr<Value> element)
{
    elements_.push_back(std::move(element));
    return shared_from_this();
}

std::string Array::toString() const
{
    std::string text = "[";
    for (size_t i = 0; i < elements_.size(); ++i) {
        if (i)
            text += ",";
        text += elements_[i] ? elements_[i]->toString() : std::string("null");
    }
    return text + "]";
}

std::shared_ptr<Array> createArray(std::vector<std::shared_ptr<Value>>&& elements)
{
    return std::make_shared<Array>(std::move(elements));
}

std::shared_ptr<Array> createArray()
{
    return std::make_shared<Array>();
}

LogEntry::LogEntry(const std::string& name, std::vector<KeyValue>&& pairs)
    : root_(std::make_shared<Object>())
{
    root_->add(KeyValue("id", std::make_shared<String>(name)));
    root_->add(std::move(pairs));
}

std::string LogEntry::toString() const
{
    return root_->toString();
}

} // namespace StructuredLog
