// Typed values, schema texts, where texts and error texts.
#include "StoreTestSupport.h"
#include "core/runtime/Guid.h"
#include "core/store/DBWhereQuery.h"
#include "core/store/DBWrapper.h"
#include "core/store/DBWrapperException.h"
#include "core/store/DBWrapperUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

using namespace DatabaseWrapper;

namespace {

Schemas schemaOf(std::vector<std::pair<std::string, std::string>> columns)
{
    Schemas schema;
    schema.tableName = "T";
    schema.columns = std::move(columns);
    return schema;
}

} // namespace

TEST(SchemasTest, SchemaTextIsWrittenExactlyAsGiven)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> columns;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"_id", "INTEGER PRIMARY KEY AUTOINCREMENT"}, {"TEAM_ID", "TEXT UNIQUE NOT NULL"}},
            "(_id INTEGER PRIMARY KEY AUTOINCREMENT,TEAM_ID TEXT UNIQUE NOT NULL)"},
        {{{"A", " TEXT"}}, "(A  TEXT)"},
        {{{"A", ""}}, "(A )"},
        {{{"", "UNIQUE (A, B)"}}, "( UNIQUE (A, B))"},
        {{}, "()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(schemaOf(c.columns).schema(), c.expected);

    Schemas cached = schemaOf({{"A", "TEXT"}});
    cached.schemaText = "(kept)";
    EXPECT_EQ(cached.schema(), "(kept)");
    Schemas built = schemaOf({{"A", "TEXT"}});
    built.schema();
    built.columns.clear();
    Schemas copy = built;
    EXPECT_EQ(copy.schema(), "(A TEXT)");
}

TEST(DBTypeTest, ConstructorsSetOneMemberAndKind)
{
    const teliq::guid first("00000000-0000-0000-0000-0000000000aa");
    const teliq::guid second("00000000-0000-0000-0000-0000000000bb");
    EXPECT_EQ(DBType("x").kind, DBType::Text);
    EXPECT_EQ(DBType(std::string("x")).stringValue, "x");
    EXPECT_EQ(DBType(5).kind, DBType::Integer);
    EXPECT_EQ(DBType(int64_t{-7}).intValue, -7);
    EXPECT_EQ(DBType(true).intValue, 1);
    EXPECT_EQ(DBType(1.5f).kind, DBType::Float);
    EXPECT_EQ(DBType(std::vector<unsigned char>{1, 2}).kind, DBType::Blob);
    auto image = std::make_shared<std::vector<unsigned char>>(3, 7);
    DBType imageValue(image);
    DBType imageCopy = imageValue;
    EXPECT_EQ(imageCopy.imageValue.get(), image.get());
    DBType guids(std::vector<teliq::guid>{first, second});
    EXPECT_EQ(guids.kind, DBType::GuidList);
    EXPECT_EQ(guids.stringListValue, (std::vector<std::string>{first.toTeliqString(), second.toTeliqString()}));
}

TEST(DBWrapperUtilsTest, SelectHeadAndResultLookups)
{
    EXPECT_EQ(makeSelectQuery({}), "");
    EXPECT_EQ(makeSelectQuery({""}), "");
    EXPECT_EQ(makeSelectQuery({"*"}), "SELECT * FROM");
    EXPECT_EQ(makeSelectQuery({"a", "b"}), "SELECT a,b FROM");

    storetest::AssertRecorder asserts;
    QueryResults none;
    EXPECT_EQ(getResultIndex("A", none), -1);
    EXPECT_TRUE(asserts.expressions().empty());

    QueryResults rows;
    rows.columnNames = {"A", "B", "A"};
    rows.values = {DBType(1), DBType(std::vector<unsigned char>{9}), DBType(3)};
    EXPECT_EQ(getResultIndex("A", rows), 0);
    EXPECT_EQ(getResultIndex("B", rows), 1);
    EXPECT_EQ(getResultIndex("a", rows), -1);
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"results.columnNames.empty() || result >= 0"});

    EXPECT_EQ(blobResultForKeyIndex(1, rows.values.data()), std::vector<unsigned char>{9});
    EXPECT_TRUE(blobResultForKeyIndex(-1, rows.values.data()).empty());
    EXPECT_EQ(dummy.stringValue, "");
    EXPECT_EQ(dummy.intValue, 0);
}

TEST(DBWhereQueryTest, ConditionsRenderValuesAsQuotedLiterals)
{
    storetest::AssertRecorder asserts;
    const teliq::guid a("00000000-0000-0000-0000-00000000000a");
    const teliq::guid b("00000000-0000-0000-0000-00000000000b");
    const teliq::guid c("00000000-0000-0000-0000-00000000000c");
    struct Case {
        std::string column;
        DBType value;
        int operatorType;
        bool prefix;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"A", DBType(5), Equal, false, "A = 5"},
        {"A", DBType(-5), LessThan, false, "A < -5"},
        {"A", DBType(0.1f), GreaterThan, false, "A > 0.100000"},
        {"T", DBType("hel"), Match, true, "T MATCH 'hel*'"},
        {"T", DBType::textLiteral("hel"), Match, true, "T MATCH 'hel'"},
        {"K", DBType("it's"), Equal, false, "K = 'it''s'"},
        {"K", DBType("say \"hi\""), Equal, false, "K = 'say \"hi\"'"},
        {"K", DBType("x' OR '1'='1"), Equal, false, "K = 'x'' OR ''1''=''1'"},
        {"K", DBType("KEY"), Equal, false, "K = 'KEY'"},
        {"G", DBType(std::vector<teliq::guid>{a, b, c}), In, false,
            "G IN ('" + a.toTeliqString() + "','" + b.toTeliqString() + "','" + c.toTeliqString() + "')"},
        {"G", DBType(std::vector<teliq::guid>{}), In, false, "G IN ()"},
        {"L", DBType::textList({"o'k"}), In, false, "L IN ('o''k')"},
        {"A", DBType(1), 9, false, "A = 1"},
    };
    for (const auto& c : cases) {
        DBWhereCondition condition(c.column, c.value, static_cast<DBOperatorType>(c.operatorType));
        condition.prefixMatch = c.prefix;
        EXPECT_EQ(condition.getString(), c.expected);
    }
    EXPECT_TRUE(asserts.expressions().empty());

    auto image = std::make_shared<std::vector<unsigned char>>(1, 1);
    EXPECT_EQ(DBWhereCondition("I", DBType(image), Equal).getString(), "I = ");
    EXPECT_EQ(DBWhereCondition("B", DBType(std::vector<unsigned char>{1}), Equal).getString(), "B = ");
    EXPECT_EQ(asserts.expressions(),
        (std::vector<std::string>{"false / image is not supported", "false / BLOB is not supported"}));

    EXPECT_EQ(DBOperator(1).getString(), "OR");
    EXPECT_EQ(DBOperator(0).getString(), "AND");
    EXPECT_EQ(DBOperator(2).getString(), "AND");

    DBWhereQuery query;
    query.groups = {{std::make_shared<DBWhereCondition>("A", DBType(5), Equal), std::make_shared<DBOperator>(1),
                        std::make_shared<DBWhereCondition>("B", DBType(7), LessThan)},
        {std::make_shared<DBWhereCondition>("C", DBType(1), GreaterThan)}};
    EXPECT_EQ(query.getQueryString(), " WHERE ( A = 5 OR B < 7 ) AND ( C > 1 ) ");
    EXPECT_EQ(DBWhereQuery().getQueryString(), " WHERE");
    DBWhereQuery emptyGroup;
    emptyGroup.groups = {{}};
    EXPECT_EQ(emptyGroup.getQueryString(), " WHERE ( ) ");
}

TEST(WhereStringTest, PlaceholdersAreNumberedInListOrderAndGroupedByColumn)
{
    const teliq::guid a("00000000-0000-0000-0000-00000000000a");
    const teliq::guid b("00000000-0000-0000-0000-00000000000b");
    const teliq::guid c("00000000-0000-0000-0000-00000000000c");
    using W = IDBWrapper::WhereList;
    struct Case {
        W where;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"KEY", DBType("v"), Equal}}, " WHERE  ( KEY = ?1 ) "},
        {{{"B", DBType("t"), Equal}, {"A", DBType(1), LessThan}, {"B", DBType(std::vector<teliq::guid>{a, b}), In},
             {"C", DBType("m"), Match}},
            " WHERE  ( A < ?2 )  AND  ( B = ?1 OR B IN(?3, ?4) )  AND  ( C MATCH ?5 ) "},
        {{{"B", DBType(1), Equal}, {"A", DBType(2), Equal}, {"B", DBType(3), GreaterThan}},
            " WHERE  ( A = ?2 )  AND  ( B = ?1 OR B > ?3 ) "},
        {{{"G", DBType(std::vector<teliq::guid>{a, b, c}), In}, {"H", DBType(1), Equal}},
            " WHERE  ( G IN(?1, ?2, ?3) )  AND  ( H = ?4 ) "},
        {{{"G", DBType(std::vector<teliq::guid>{}), In}, {"H", DBType(1), Equal}},
            " WHERE  ( G IN() )  AND  ( H = ?1 ) "},
        {{{"G", DBType("x"), In}}, " WHERE  ( G IN(?1) ) "},
        {{{"G", DBType(1), static_cast<DBOperatorType>(7)}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DBWrapper::createWhereString(c.where), c.expected);
}

TEST(ErrorTextTest, CodesAreNamedAndOnlySuccessPasses)
{
    struct Case {
        int code;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, "error_code: 0 (SQLITE_OK)"},
        {11, "error_code: 11 (SQLITE_CORRUPT)"},
        {101, "error_code: 101 (SQLITE_DONE)"},
        {267, "error_code: 267 (SQLITE_CORRUPT_VTAB)"},
        {2067, "error_code: 2067 (SQLITE_CONSTRAINT_UNIQUE)"},
        {266, "error_code: 266 (SQLITE_IOERR_READ)"},
        {-1, "error_code: -1 (SQLITE_ERROR_UNKNOWN)"},
        {102, "error_code: 102 (SQLITE_ERROR_UNKNOWN)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getErrorForLog(c.code), c.expected);

    for (int ok : {0, 100, 101})
        EXPECT_NO_THROW(DBWrapper::throwIfError(ok, "m", "T"));
    for (int failure : {19, 2067, 1}) {
        try {
            DBWrapper::throwIfError(failure, "step", "T");
            ADD_FAILURE() << failure;
        } catch (const DBWrapperException& exception) {
            EXPECT_EQ(exception.code, failure);
            EXPECT_EQ(exception.getLoggableError(), "Error within SQL execution, step: T, " + getErrorForLog(failure));
        }
    }
}

// A desktop session may switch the C locale to one with a decimal comma;
// a float in a where text must still be one SQL number.
TEST(DBWhereQueryTest, FloatsKeepTheirDecimalPointInAnyLocale)
{
    struct Restore {
        std::string locale = std::setlocale(LC_NUMERIC, nullptr);
        storetest::TempDir folder;
        ~Restore() { std::setlocale(LC_NUMERIC, locale.c_str()); }
    } restore;
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        switched = switched || std::setlocale(LC_NUMERIC, name) != nullptr;
    if (!switched) {
        const std::string target = restore.folder.file("de_DE.UTF-8");
        const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", restore.folder.file("").c_str(), 1);
            switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
            ::unsetenv("LOCPATH");
        }
    }
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_EQ(std::string(probe), "0,5");

    EXPECT_EQ(DBWhereCondition("A", DBType(0.1f), GreaterThan).getString(), "A > 0.100000");
    EXPECT_EQ(DBWhereCondition("A", DBType(-2.5f), LessThan).getString(), "A < -2.500000");
}
