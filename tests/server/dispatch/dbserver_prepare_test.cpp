// Prepared statements over a scripted connection: a prepare registers its query file under an id
// without counting an open table; a bind counts one, whatever it answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib_common/opcodes.h"
#include "lib_common/retcodes.h"
#include "server/dispatch/dbserver.h"
#include "server/isam/gatemill_query.h"
#include "server/runtime/gmlthreads.h"
#include "server/tables/dbtable.h"
#include "tests/server/dispatch/support/dbserverfixture.h"

namespace {

using gmtest::Short;

std::string Text(const std::string& text) { return text + '\0'; }

// Prepares every text as a query file over the base statement, which binds nothing.
class PreparingConnection : public gmtest::ScriptedConnection {
public:
    using ScriptedConnection::ScriptedConnection;

    tQueryFile* PrepareStmt(tCommBuffer& reply, u32 lockOwner, const char* text) override {
        tString query(text);
        return new tQueryFile(this, std::make_unique<tTableDefinitionExclusive>("", GetAlias()),
                              reply, lockOwner, std::make_unique<tStatement>(this), query);
    }
};

class DBServerPrepare : public gmtest::DBServerTest {
protected:
    void SetUp() override {
        SetDBConnectionFactory(
            [this](const tDBConnectionRequest& request, std::unique_ptr<tDBConnection>& out) {
                out = std::make_unique<PreparingConnection>(script, request);
                return tDBTypeAnswer::Made;
            });
    }
};

TEST_F(DBServerPrepare, APrepareCountsNoOpenTableAndABindCountsOneWhateverItAnswers) {
    auto session = OpenConnected();
    tDBProperties& properties = *session->server->GetProperties();
    EXPECT_EQ(session->Exchange(OP_SQLPREPARE, Text("SELECT A FROM T WHERE B = ?")).substr(0, 4),
              Short(RC_OK) + Short(1));
    EXPECT_EQ(properties.GetTables(), 0);
    EXPECT_EQ(session->Exchange(OP_SQLBIND, Short(1) + Short(1) + "A" + Text("x")),
              Short(RC_FAILED));
    EXPECT_EQ(properties.GetTables(), 1);
    session->Disconnect();
    session->End();
}

}  // namespace
