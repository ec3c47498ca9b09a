// Typed values rendered as compact JSON-shaped text, so one log line can
// carry named fields that log readers parse. Only the double quote is
// escaped in strings and keys.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace StructuredLog {

class Value {
public:
    explicit Value(int32_t kind)
        : kind_(kind)
    {
    }
    virtual ~Value() = default;
    virtual std::string toString() const = 0;
    int32_t kind() const { return kind_; }

private:
    int32_t kind_;
};

class Integral : public Value, public std::enable_shared_from_this<Integral> {
public:
    explicit Integral(int32_t value)
        : Value(0)
        , value_(value)
    {
    }
    std::string toString() const override;

private:
    int32_t value_;
};

class String : public Value, public std::enable_shared_from_this<String> {
public:
    explicit String(std::string value)
        : Value(1)
        , value_(std::move(value))
    {
    }
    std::string toString() const override;

private:
    std::string value_;
};

class Boolean : public Value, public std::enable_shared_from_this<Boolean> {
public:
    explicit Boolean(bool value)
        : Value(2)
        , value_(value)
    {
    }
    std::string toString() const override;

private:
    bool value_;
};

class Guid : public Value, public std::enable_shared_from_this<Guid> {
public:
    explicit Guid(const teliq::guid& value)
        : Value(4)
        , value_(value)
    {
    }
    std::string toString() const override;

private:
    teliq::guid value_;
};

class SizeT : public Value, public std::enable_shared_from_this<SizeT> {
public:
    explicit SizeT(uint64_t value)
        : Value(5)
        , value_(value)
    {
    }
    std::string toString() const override;

private:
    uint64_t value_;
};

class TimeT : public Value, public std::enable_shared_from_this<TimeT> {
public:
    explicit TimeT(int64_t value)
        : Value(6)
        , value_(value)
    {
    }
    std::string toString() const override;

private:
    int64_t value_;
};

struct KeyValue {
    KeyValue(const std::string& key, int value);
    KeyValue(const std::string& key, bool value);
    KeyValue(const std::string& key, const char* value);
    KeyValue(const std::string& key, const teliq::guid& value);
    // A signed 64-bit number is a time value.
    KeyValue(const std::string& key, long value);
    KeyValue(const std::string& key, std::shared_ptr<Value> value);

    std::string toString() const;

    std::string key;
    std::shared_ptr<Value> value;
};

class Object : public Value, public std::enable_shared_from_this<Object> {
public:
    Object()
        : Value(7)
    {
    }
    std::shared_ptr<Object> add(const KeyValue& pair);
    std::shared_ptr<Object> add(std::vector<KeyValue>&& pairs);
    std::string toString() const override;

private:
    std::vector<KeyValue> pairs_;
};

class Array : public Value, public std::enable_shared_from_this<Array> {
public:
    Array()
        : Value(8)
    {
    }
    explicit Array(std::vector<std::shared_ptr<Value>>&& elements)
        : Value(8)
        , elements_(std::move(elements))
    {
    }
    std::shared_ptr<Array> add(std::shared_ptr<Value> element);
    std::string toString() const override;

private:
    std::vector<std::shared_ptr<Value>> elements_;
};

std::shared_ptr<Array> createArray(std::vector<std::shared_ptr<Value>>&& elements);
std::shared_ptr<Array> createArray();

// An object whose first field is "id" with the entry's name.
class LogEntry {
public:
    LogEntry(const std::string& name, std::vector<KeyValue>&& pairs);
    std::string toString() const;
    const std::shared_ptr<Object>& root() const { return root_; }

private:
    std::shared_ptr<Object> root_;
};

} // namespace StructuredLog
