// Lock connections against a master running in this process, through the client library's
// lock-client exports and over bare sockets: the connect reply in each mode, every operation's
// reply, holders told apart by their connection, the release when a connection ends however it
// ends, and requests that end only their own connection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib_common/opcodes.h"
#include "server/locks/lockengine.h"
#include "server/runtime/globals.h"
#include "tests/server/process/support/lockmaster.h"
#include "tests/support/gmtest.h"

namespace {

using gmtest::Eventually;
using gmtest::LockMaster;
using gmtest::MonitorClient;
using gmtest::ReadFileText;

// The bucket sent with every table name; the last test shows buckets 600 and -1 end a connection.
constexpr u32 kHash = 7;
constexpr const char* kTable = "SA1010";

class LockConnTest : public LockMaster {
protected:
    void SetUp() override {
        LockMaster::SetUp();
        // Only a master serves lock connections, as the mode test below shows.
        StartServer(kModeMaster);
    }
    // Whether another holder can take the record now (and lets it go again).
    bool Free(GM_HANDLE probe, const char* table, double recno) {
        // Owner 999 tries the record, and -31 means granted. If granted, it unlocks at once so the
        // probe keeps nothing, and the answer is true. Any other reply means another holder has
        // the record.
        if (GM_LockClientRLock(probe, 999, kHash, table, recno) != -31) return false;
        EXPECT_EQ(GM_LockClientRUnLock(probe, 999, kHash, table, recno), 0);
        return true;
    }
};

TEST_F(LockConnTest, EveryOperationAnswersWithItsCode) {
    const GM_HANDLE a = Client();
    const GM_HANDLE b = Client();
    // Record locks: -31 is yes. Equal owners on two connections are two holders.
    EXPECT_EQ(GM_LockClientRLock(a, 1, kHash, kTable, 5), -31);
    // The same holder may lock again and is granted. Owner 1 on connection b counts as a different
    // holder, so it is refused with 0.
    EXPECT_EQ(GM_LockClientRLock(a, 1, kHash, kTable, 5), -31);
    EXPECT_EQ(GM_LockClientRLock(b, 1, kHash, kTable, 5), 0);
    EXPECT_EQ(GM_LockClientIsLocked(a, 1, kHash, kTable, 5), -31);
    EXPECT_EQ(GM_LockClientIsLocked(b, 1, kHash, kTable, 5), 0);
    // The holder's information text, and none for a free record.
    EXPECT_EQ(GM_LockClientSetOwnerInfo(a, 1, "alice|pc01"), 0);
    // Preset so the check after the -25 reply can show a refused query writes nothing into the
    // buffer.
    char info[GM_LOCK_OWNER_SIZE] = "unchanged";
    EXPECT_EQ(GM_LockClientLockOwnerInfo(b, kHash, kTable, 5, info), 0);
    EXPECT_STREQ(info, "alice|pc01");
    std::strcpy(info, "unchanged");
    EXPECT_EQ(GM_LockClientLockOwnerInfo(b, kHash, kTable, 6, info), -25);
    EXPECT_STREQ(info, "unchanged");
    // An unlock of what b does not hold is done all the same, and changes nothing.
    EXPECT_EQ(GM_LockClientRUnLock(b, 1, kHash, kTable, 5), 0);
    EXPECT_EQ(GM_LockClientRLock(b, 2, kHash, kTable, 5), 0);
    EXPECT_EQ(GM_LockClientRUnLock(a, 1, kHash, kTable, 5), 0);
    EXPECT_EQ(GM_LockClientRLock(b, 2, kHash, kTable, 5), -31);

    // Table locks, named locks: -31 is no.
    EXPECT_EQ(GM_LockClientFLock(a, 1, kHash, "SB1010"), 0);
    EXPECT_EQ(GM_LockClientFLock(b, 1, kHash, "SB1010"), -31);
    // While a holds the table, no one else gets a record in it.
    EXPECT_EQ(GM_LockClientRLock(b, 1, kHash, "SB1010", 3), 0);
    EXPECT_EQ(GM_LockClientFUnLock(a, 1, kHash, "SB1010"), 0);
    EXPECT_EQ(GM_LockClientFLock(b, 1, kHash, "SB1010"), 0);
    EXPECT_EQ(GM_LockClientVLock(a, 1, "SEQ", "ERP"), 0);
    EXPECT_EQ(GM_LockClientVLock(b, 1, "SEQ", "ERP"), -31);
    // Unlike a record unlock, a named-lock unlock by a non-holder is answered -31.
    EXPECT_EQ(GM_LockClientVUnLock(b, 1, "SEQ", "ERP"), -31);
    EXPECT_EQ(GM_LockClientVUnLock(a, 1, "SEQ", "ERP"), 0);
    EXPECT_EQ(GM_LockClientVLock(b, 1, "SEQ", "ERP"), 0);

    // Record numbers and openings.
    EXPECT_EQ(GM_LockClientSetRecCount(a, kHash, "SC1010", 100), 0);
    EXPECT_EQ(GM_LockClientRecCount(b, kHash, "SC1010"), 100.0);
    // Record numbers continue from the set count, whichever connection asks: 101, then 102.
    EXPECT_EQ(GM_LockClientNextRecno(a, 1, kHash, "SC1010"), 101.0);
    EXPECT_EQ(GM_LockClientNextRecno(b, 1, kHash, "SC1010"), 102.0);
    EXPECT_EQ(GM_LockClientSetOpen(a, 1, kHash, "SC1010", 1), 0);
    // While a has the table open with 1, b's open with 0 is refused with -15, and b's close of a
    // table it never opened gets -10.
    EXPECT_EQ(GM_LockClientSetOpen(b, 1, kHash, "SC1010", 0), -15);
    EXPECT_EQ(GM_LockClientSetClose(b, 1, kHash, "SC1010"), -10);
    EXPECT_EQ(GM_LockClientSetClose(a, 1, kHash, "SC1010"), 0);
    EXPECT_EQ(GM_LockClientSetOpen(b, 1, kHash, "SC1010", 0), 0);
    EXPECT_EQ(GM_LockClientIsConnected(a), 1);
    EXPECT_EQ(GM_LockClientIsConnected(b), 1);
}

TEST_F(LockConnTest, NumberAndFreeRecordRepliesCarryNothingElse) {
    // Starts at 1 so the test can see RawClient write the connect reply; 0 means accepted.
    i16 code = 1;
    auto raw = RawClient(code);
    ASSERT_EQ(code, 0);
    struct tCase {
        i16 opcode;
        u32 frameLength;
    };
    for (const tCase& c :
         {tCase{OP_NEXTRECNO, 12}, tCase{OP_GETLASTREC, 12}, tCase{OP_LOCKINFO, 6}}) {
        SCOPED_TRACE(c.opcode);
        tCommBuffer& out = raw->Request(c.opcode);
        // Only the next-number request starts with an owner; the other two start with the bucket.
        if (c.opcode == OP_NEXTRECNO) out.PutLong(1);
        out.PutLong(kHash);
        out.PutString(kTable);
        // Record 9 is free, so the reply is the -25 status alone, as in the owner-info query
        // above.
        if (c.opcode == OP_LOCKINFO) out.PutDouble(9);
        ASSERT_NE(raw->Call(), nullptr);
        EXPECT_EQ(raw->in.GetFrameLength(), c.frameLength);
        if (c.opcode == OP_LOCKINFO) {
            i16 status = 0;
            raw->in.GetShort(status);
            EXPECT_EQ(status, -25);
        }
    }
}

TEST_F(LockConnTest, OnlyAMasterServesLockConnections) {
    for (const u32 mode : {kModeStandalone, kModeSlave}) {
        SCOPED_TRACE(mode);
        StopServer();
        StartServer(mode);
        // A local client's lock, at location 0, outlives the refused connections' end.
        tRecordLockEngine& records = *globals->GetRecordLockServer();
        // Taken straight on the engine, not over any connection.
        ASSERT_TRUE(records.RLock(1, kHash, kTable, 5, 0));
        i16 code = 1;
        Client(&code);
        // A refused connect answers -33 through the library and over a bare socket alike, and the
        // server then closes the socket.
        EXPECT_EQ(code, -33);
        auto raw = RawClient(code);
        EXPECT_EQ(code, -33);
        EXPECT_TRUE(raw->IsClosedByServer());
        StopServer();  // every connection has ended
        // Owner 2 is still refused, so the ends of the refused connections released nothing of the
        // local lock.
        EXPECT_FALSE(records.RLock(2, kHash, kTable, 5, 0));
    }
}

TEST_F(LockConnTest, DisconnectAndUnknownOpcodeEndTheConnection) {
    gmtest::ConsoleCapture console;
    const GM_HANDLE a = Client();
    EXPECT_EQ(GM_LockClientRLock(a, 1, kHash, kTable, 5), -31);
    EXPECT_EQ(GM_DisconnectLockClient(a), 0);
    EXPECT_TRUE(Eventually(
        [&] { return console.Get().find("End LockConn Thread (") != std::string::npos; }));
    const std::string ended = console.Get();
    EXPECT_NE(ended.find("Begin LockConn Thread ("), std::string::npos);
    EXPECT_NE(ended.find(") (IOs 2 / RCV "), std::string::npos) << ended;
    const GM_HANDLE probe = Client();
    // The release follows the thread's end asynchronously, so the probe polls until the record is
    // free.
    EXPECT_TRUE(Eventually([&] { return Free(probe, kTable, 5); }));

    i16 code = 1;
    auto raw = RawClient(code);
    ASSERT_EQ(code, 0);
    // 33 is not an opcode the connection serves. The log prints it in hexadecimal: 33 is 0x21.
    raw->Request(33).PutLong(1);
    ASSERT_TRUE(raw->Send());
    EXPECT_TRUE(raw->IsClosedByServer());
    EXPECT_NE(console.Get().find("[ERROR] (tLockConn) Operation (21) IGNORED - Thread ("),
              std::string::npos);
}

TEST_F(LockConnTest, AConnectionClosedWithoutGoodbyeReleasesWhatItHeld) {
    const GM_HANDLE probe = Client();
    {
        i16 code = 1;
        auto raw = RawClient(code);
        ASSERT_EQ(code, 0);
        // The socket closes at the end of the scope with no disconnect request sent.
        raw->Request(OP_LOCK).PutLong(1);
        raw->out.PutLong(kHash);
        raw->out.PutString(kTable);
        raw->out.PutDouble(5);
        ASSERT_NE(raw->Call(), nullptr);
        i16 status = 0;
        raw->in.GetShort(status);
        ASSERT_EQ(status, -31);
        // Confirms the raw connection holds the record before its socket closes.
        ASSERT_FALSE(Free(probe, kTable, 5));
    }  // the socket closes
    EXPECT_TRUE(Eventually([&] { return Free(probe, kTable, 5); }));
    EXPECT_TRUE(Eventually([&] {
        return ReadFileText(LogPath()).find(") disconnected prematurely.") != std::string::npos;
    }));
}

TEST_F(LockConnTest, ReleaseOfEveryTableStaysWithThatOwnerAndConnection) {
    const GM_HANDLE a = Client();
    const GM_HANDLE b = Client();
    const GM_HANDLE probe = Client();
    EXPECT_EQ(GM_LockClientRLock(a, 1, kHash, kTable, 5), -31);
    EXPECT_EQ(GM_LockClientFLock(a, 1, 300, "SB1010"), 0);
    EXPECT_EQ(GM_LockClientRLock(a, 2, kHash, kTable, 6), -31);  // another owner
    EXPECT_EQ(GM_LockClientRLock(b, 1, kHash, kTable, 7), -31);  // another connection
    // Bucket 0 with no table releases every lock of owner 1 on connection a: record 5 and table
    // SB1010. Owner 2's record 6 on a and b's record 7 stay held.
    EXPECT_EQ(GM_LockClientFUnLock(a, 1, 0, nullptr), 0);
    EXPECT_TRUE(Free(probe, kTable, 5));
    EXPECT_EQ(GM_LockClientFLock(probe, 9, 300, "SB1010"), 0);
    EXPECT_FALSE(Free(probe, kTable, 6));
    EXPECT_FALSE(Free(probe, kTable, 7));
}

// Each request ends its own connection, whose locks go, while another connection serves on.
TEST_F(LockConnTest, MalformedRequestsEndOnlyTheirConnection) {
    const GM_HANDLE probe = Client();
    const GM_HANDLE other = Client();
    // other keeps record 1 through every case, to show that each malformed request ends only its
    // own connection.
    ASSERT_EQ(GM_LockClientRLock(other, 1, kHash, kTable, 1), -31);
    struct tCase {
        const char* name;
        std::function<void(MonitorClient&)> send;
    };
    const auto recordRequest = [](i16 opcode, i32 hash, f64 recno) {
        return [opcode, hash, recno](MonitorClient& raw) {
            raw.Request(opcode).PutLong(1);
            raw.out.PutLong(hash);
            raw.out.PutString(kTable);
            raw.out.PutDouble(recno);
            EXPECT_TRUE(raw.Send());
        };
    };
    // Record number 0 is the whole table to the lock server, and no record has a number below.
    const std::vector<tCase> cases = {
        {"bucket 600", recordRequest(OP_LOCK, 600, 9)},
        {"bucket -1", recordRequest(OP_LOCK, -1, 9)},
        {"record number not a number", recordRequest(OP_ISLOCKED, kHash, std::nan(""))},
        {"lock of record 0", recordRequest(OP_LOCK, kHash, 0)},
        {"lock of record -2", recordRequest(OP_LOCK, kHash, -2)},
        {"test of record 0", recordRequest(OP_ISLOCKED, kHash, 0)},
        {"test of record -0.5", recordRequest(OP_ISLOCKED, kHash, -0.5)},
        {"table without its end",
         [](MonitorClient& raw) {
             raw.Request(OP_FLOCK).PutLong(1);
             raw.out.PutLong(kHash);
             // Four bytes with no terminator, so the table name never ends.
             raw.out.PutBytes("SA10", 4);
             EXPECT_TRUE(raw.Send());
         }},
        {"arguments missing",
         [](MonitorClient& raw) {
             // Only the owner is sent; the bucket and table the open needs never come.
             raw.Request(OP_SETOPEN).PutLong(1);
             EXPECT_TRUE(raw.Send());
         }},
        {"header below 6",
         [](MonitorClient& raw) { EXPECT_TRUE(raw.SendBytes(std::string("\x05\0\0\0\x13", 5))); }},
        {"header above the largest frame",
         [](MonitorClient& raw) {
             // A length field of 0x7fffffff.
             EXPECT_TRUE(raw.SendBytes(std::string("\xff\xff\xff\x7f\x13\0", 6)));
         }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        i16 code = 1;
        auto raw = RawClient(code);
        ASSERT_EQ(code, 0);
        // Each raw connection first locks SZ1010, so its end shows up as that table becoming free.
        raw->Request(OP_FLOCK).PutLong(1);
        raw->out.PutLong(kHash);
        raw->out.PutString("SZ1010");
        ASSERT_NE(raw->Call(), nullptr);
        ASSERT_EQ(GM_LockClientFLock(probe, 9, kHash, "SZ1010"), -31);
        c.send(*raw);
        EXPECT_TRUE(raw->IsClosedByServer());
        // After the server closes the socket the table frees. The probe takes it and gives it back
        // so the next case's connection can lock it again.
        EXPECT_TRUE(Eventually([&] { return GM_LockClientFLock(probe, 9, kHash, "SZ1010") == 0; }));
        EXPECT_EQ(GM_LockClientFUnLock(probe, 9, kHash, "SZ1010"), 0);
    }
    // Every malformed case has ended, and other still holds its record.
    EXPECT_EQ(GM_LockClientIsLocked(other, 1, kHash, kTable, 1), -31);
    // The library's own bad bucket goes the same way: its connection drops.
    EXPECT_EQ(GM_LockClientRLock(other, 1, 600, kTable, 1), -88);
    EXPECT_EQ(GM_LockClientIsConnected(other), 0);
    EXPECT_TRUE(Eventually([&] { return Free(probe, kTable, 1); }));
}

}  // namespace
