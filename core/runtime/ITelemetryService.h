// The telemetry operations the core runtime uses. The telemetry service
// itself lives in a higher layer and implements this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace model {

enum TelemetryMetricCategory : int32_t {
    NONE = 0,
    BEHAVIORAL = 1,
    OPERATIONAL = 2,
    DIAGNOSTIC_EVENT = 3,
};

// A node of a telemetry event: typed values under text keys, in the order attached.
class TelemetryEventNode {
public:
    using Value = std::variant<std::string, int, double, bool>;
    using Field = std::pair<std::string, Value>;

    virtual ~TelemetryEventNode() = default;

    void attachString(const std::string& key, const std::string& value) { fields_.emplace_back(key, value); }
    void attachInteger(const std::string& key, int value) { fields_.emplace_back(key, value); }
    void attachBoolean(const std::string& key, bool value) { fields_.emplace_back(key, value); }
    void attachDouble(const std::string& key, double value) { fields_.emplace_back(key, value); }
    // A JSON document given as text, attached as a value of its own.
    void attachJson(const std::string& key, const std::string& jsonText) { jsonFields_.emplace_back(key, jsonText); }

    const std::vector<Field>& fields() const { return fields_; }
    const std::vector<std::pair<std::string, std::string>>& jsonFields() const { return jsonFields_; }

private:
    std::vector<Field> fields_;
    std::vector<std::pair<std::string, std::string>> jsonFields_;
};

} // namespace model

class ITelemetryService {
public:
    virtual ~ITelemetryService() = default;

    virtual std::shared_ptr<model::TelemetryEventNode> createEmptyNode() = 0;
    // One-shot event under a new identifier.
    virtual void sendEvent(const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory category, bool sendNow, bool persistent, bool success, bool userFailed)
        = 0;
    // Staged records: open, amend, close.
    virtual void introduceEvent(const std::string& recordName, const std::string& recordId,
        const std::shared_ptr<model::TelemetryEventNode>& node, const std::string& eventType,
        model::TelemetryMetricCategory category)
        = 0;
    virtual void updateInteger(
        const std::string& recordName, const std::string& recordId, const std::string& key, int value, bool flag)
        = 0;
    virtual void updateDouble(
        const std::string& recordName, const std::string& recordId, const std::string& key, double value, bool flag)
        = 0;
    // Sets a text field of a staged record; creates the record first when it is missing and flag is false.
    virtual void updateString(const std::string& /*recordName*/, const std::string& /*recordId*/,
        const std::string& /*key*/, const std::string& /*value*/, bool /*flag*/)
    {
    }
    virtual void updateBoolean(const std::string& /*recordName*/, const std::string& /*recordId*/,
        const std::string& /*key*/, bool /*value*/, bool /*flag*/)
    {
    }
    // Closes a record and hands it over for sending (at once with sendNow).
    virtual void markEventSubmittable(
        const std::string& recordName, const std::string& recordId, bool sendNow, bool success, bool userFailed)
        = 0;
    // Adds to an integer field of a staged record.
    virtual void incrementIntegerByValue(const std::string& /*recordName*/, const std::string& /*recordId*/,
        const std::string& /*key*/, int /*amount*/, bool /*flag*/)
    {
    }
    // Starts and ends a named duration of a staged record.
    virtual void stampStart(const std::string& /*recordName*/, const std::string& /*recordId*/,
        const std::string& /*key*/)
    {
    }
    virtual void stampEnd(const std::string& /*recordName*/, const std::string& /*recordId*/,
        const std::string& /*key*/)
    {
    }
    // Drops a staged record without sending it.
    virtual void discardEvent(const std::string& /*recordName*/, const std::string& /*recordId*/) { }
    // Loads the records the local store kept for upload; at sign-in.
    virtual void populateInternalInitialStateFromPersistencyAsync() { }
    // The telemetry service's own report of a refused server certificate.
    virtual void reportCertPinningFailure(const std::string& /*endpoint*/, const std::string& /*certificateContext*/) {
    }
};
