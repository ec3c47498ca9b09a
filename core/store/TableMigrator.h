// Versioned table migrations. Each applied migration is recorded in the
// store's key-value table under "migrate_table_" + its name, so that none is
// applied twice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IKeyValueStore;

namespace DatabaseWrapper {

struct DBTablesMigration {
    using CreateFunction = std::function<bool(const std::vector<std::string>&)>;

    DBTablesMigration(uint32_t version, uint32_t lastDbVersion, std::string name, std::vector<std::string> tables,
        std::function<void(bool)> onComplete, CreateFunction createFunction);
    DBTablesMigration(const DBTablesMigration&) = default;

    // Recorded once the migration has been applied.
    uint32_t version;
    // The newest database version the migration still applies to.
    uint32_t lastDbVersion;
    std::string name;
    std::vector<std::string> tables;
    std::function<void(bool)> onComplete;
    CreateFunction createFunction;
};

class TableMigrator {
public:
    explicit TableMigrator(std::shared_ptr<IKeyValueStore> store);

    void setDefaultCreateFunction(DBTablesMigration::CreateFunction function);
    void addSingleTableMigration(uint32_t version, uint32_t lastDbVersion, const std::string& table,
        std::function<void(bool)> onComplete, DBTablesMigration::CreateFunction createFunction);
    void addMigration(const DBTablesMigration& migration);

    // Applies the due migrations in order, on the database thread. Returns the
    // number of tables migrated, 0 when none was due, -1 when one failed (and
    // then records nothing).
    int32_t migrate(uint32_t dbVersion);

private:
    std::shared_ptr<IKeyValueStore> store;
    DBTablesMigration::CreateFunction defaultCreateFunction;
    std::vector<DBTablesMigration> migrations;
};

} // namespace DatabaseWrapper
