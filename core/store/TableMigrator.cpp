#include "core/store/TableMigrator.h"

#include "core/store/DBLog_p.h"
#include "core/store/IKeyValueStore.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace DatabaseWrapper {
namespace {

// Leading decimal digits (with a sign) as a 32-bit number; 0 when unreadable.
int32_t storedVersion(const std::string& text)
{
    if (text.empty())
        return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}

} // namespace

DBTablesMigration::DBTablesMigration(uint32_t version, uint32_t lastDbVersion, std::string name,
    std::vector<std::string> tables, std::function<void(bool)> onComplete, CreateFunction createFunction)
    : version(version)
    , lastDbVersion(lastDbVersion)
    , name(std::move(name))
    , tables(std::move(tables))
    , onComplete(std::move(onComplete))
    , createFunction(std::move(createFunction))
{
}

TableMigrator::TableMigrator(std::shared_ptr<IKeyValueStore> store)
    : store(std::move(store))
{
}

void TableMigrator::setDefaultCreateFunction(DBTablesMigration::CreateFunction function)
{
    defaultCreateFunction = std::move(function);
}

void TableMigrator::addSingleTableMigration(uint32_t version, uint32_t lastDbVersion, const std::string& table,
    std::function<void(bool)> onComplete, DBTablesMigration::CreateFunction createFunction)
{
    migrations.emplace_back(version, lastDbVersion, table, std::vector<std::string>{table}, std::move(onComplete),
        std::move(createFunction));
}

void TableMigrator::addMigration(const DBTablesMigration& migration)
{
    migrations.push_back(migration);
}

int32_t TableMigrator::migrate(uint32_t dbVersion)
{
    int32_t count = 0;
    std::vector<std::pair<std::string, std::string>> records;
    for (const auto& migration : migrations) {
        const std::string key = "migrate_table_" + migration.name;
        const auto applied = static_cast<uint32_t>(storedVersion(store->getValue(key)));
        if (migration.version <= applied) {
            DBLOG(Debug,
                "Migration version " << migration.version << " for migration " << migration.name << " already applied");
            continue;
        }
        if (migration.lastDbVersion < dbVersion) {
            DBLOG(Debug,
                "DBversion " << dbVersion << " is newer than last DB version " << migration.name
                             << " should be applied to.");
            continue;
        }
        DBLOG(Debug, "Applying Migration " << migration.name);
        bool outcome = false;
        if (migration.createFunction) {
            outcome = migration.createFunction(migration.tables);
        } else if (defaultCreateFunction) {
            outcome = defaultCreateFunction(migration.tables);
        } else {
            DBLOG(Error, "No Table Creation function supplied, cannot continue.");
        }
        if (migration.onComplete)
            migration.onComplete(outcome);
        if (!outcome)
            return -1;
        records.emplace_back(key, std::to_string(migration.version));
        count += static_cast<int32_t>(migration.tables.size());
    }
    store->setValues(records, false, nullptr, true);
    return count;
}

} // namespace DatabaseWrapper
