// Prepared statements, stored procedures and memo fields against the scripted server: the
// request bytes of the descriptor rules, the prepared work area's flags and its close, and
// procedure results written back within the caller's descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "client/gatemillapi.h"
#include "tests/client/support/clienttest.h"
#include "tests/client/support/fakeserver.h"
#include "tests/client/support/wirebytes.h"

using gmtest::Reply;
using gmtest::tTableSession;
using gmtest::tWire;

namespace {

constexpr uint16_t kWa = 3;

// A result of one field, N 8 bytes, then the status block.
tWire& PutStructure(tWire& w) {
    return w.Long(8)
        .Short(1)
        .Text("TOTAL")
        .Byte('N')
        .Short(15)
        .Short(2)
        .Byte(0)
        .Byte(0)
        .Byte(0)
        .Long(0);
}

std::string PrepareReply() {
    tWire w;
    w.Short(0).Short(kWa);
    return PutStructure(w).Payload();
}

std::string Status(i16 status) { return tWire().Short(status).Payload(); }

TEST(ClientStatements, BindWritesEachDescriptorByItsRule) {
    // The first bind is answered by a status 0 followed by the structure, so its reply is built
    // here rather than taken from PrepareReply; the later binds get bare statuses.
    tWire structure;
    structure.Short(0);
    PutStructure(structure);
    tTableSession session(
        {Reply(PrepareReply()), Reply(structure.Payload()), Reply(Status(0)), Reply(Status(0))});
    ASSERT_EQ(GM_SqlPrepare(session.handle, "SELECT ?"), kWa);
    EXPECT_EQ(GM_GetColCount(session.handle, kWa), 1);

    // A four-digit A takes 9 bytes; X takes its value from the descriptor; T sends its text, a
    // NUL and two i32.
    const std::string text1000(1000, 'q');
    const i32 seven = 7;
    const f64 half = 0.5;
    const i32 units[2] = {4, 6};
    std::string data = text1000 + "ZZ";  // X: the data advances 2 whatever it holds
    // After ZZ the data holds E's four-byte int, F's double, T's five characters and its two i32,
    // then L's single byte and I's two bytes; Q consumes nothing.
    data.append(reinterpret_cast<const char*>(&seven), 4);
    data.append(reinterpret_cast<const char*>(&half), 8);
    data += "12:30";
    data.append(reinterpret_cast<const char*>(units), 8);
    data += "T";
    data += "ab";
    // Eight descriptors of eight characters each, slashes included; the trailing * follows the
    // eighth, so Q still counts and the count sent is 8.
    const std::string descriptors =
        "A/1000/0/X/001/1/E/004/0/F/008/0/T/005/0/L/001/0/I/002/0/Q/000/0/*";
    EXPECT_EQ(GM_SqlBind(session.handle, kWa, descriptors.c_str(), data.data()), 0);
    // Bound: a second bind reads no structure, the third one none either.
    EXPECT_EQ(GM_SqlBind(session.handle, kWa, "E/004/0/", &seven), 0);
    EXPECT_EQ(GM_SqlBind(session.handle, kWa, "", nullptr), 0);

    const auto requests = session.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], tWire().Short(92).Text("SELECT ?").Frame());
    tWire bind;
    // Opcode 93, the work area, then the count of parameters written; each parameter then starts
    // with its letter.
    bind.Short(93).Short(kWa).Short(8);
    // A sends its 1000 bytes and a NUL; X sends a '1' taken from its descriptor, not the ZZ in the
    // data.
    bind.Byte('A').Raw(text1000).Byte(0).Byte('X').Byte('1').Byte('E').Long(7);
    bind.Byte('F').Double(0.5).Byte('T').Text("12:30").Long(4).Long(6);
    bind.Byte('L').Byte('T').Byte('I').Long(2).Raw("ab").Byte('Q');
    EXPECT_EQ(requests[1], bind.Frame());
    EXPECT_EQ(requests[2], tWire().Short(93).Short(kWa).Short(0).Frame())
        << "eight bytes make no descriptor";
    // An empty descriptor string likewise sends count 0.
    EXPECT_EQ(requests[3], tWire().Short(93).Short(kWa).Short(0).Frame());
}

// The count sent is the number of parameters written, however long their descriptors are; a
// descriptor counts when something follows it, so eight bytes alone still make none.
TEST(ClientStatements, CountSentIsTheNumberOfParametersWritten) {
    const std::string text(10000, 'i');
    const std::string memo(1000, 'a');
    const i32 seven = 7;
    const std::string sevenBytes(reinterpret_cast<const char*>(&seven), 4);
    tWire fourTexts;
    tWire eightMemos;
    // Four 'I/10000/0/' descriptors are 10 characters each, 41 with the *, yet the count is 4
    // rather than 41 / 8 = 5; eight 'A/1000/0/' are 73 characters with the *, yet the count is 8
    // rather than 9.
    fourTexts.Short(93).Short(kWa).Short(4);
    eightMemos.Short(93).Short(kWa).Short(8);
    std::string fourData;
    std::string eightData;
    for (int i = 0; i < 4; ++i) {
        fourTexts.Byte('I').Long(10000).Raw(text);
        fourData += text;
    }
    for (int i = 0; i < 8; ++i) {
        eightMemos.Byte('A').Raw(memo).Byte(0);
        eightData += memo;
    }
    const struct {
        const char* name;
        std::string descriptors;
        std::string data;
        std::string request;
    } cases[] = {
        {"four five-digit texts", "I/10000/0/I/10000/0/I/10000/0/I/10000/0/*", fourData,
         fourTexts.Frame()},
        {"eight four-digit memos",
         "A/1000/0/A/1000/0/A/1000/0/A/1000/0/A/1000/0/A/1000/0/A/1000/0/A/1000/0/*", eightData,
         eightMemos.Frame()},
        {"two short ones", "E/004/0/E/004/0/*", sevenBytes + sevenBytes,
         tWire().Short(93).Short(kWa).Short(2).Byte('E').Long(7).Byte('E').Long(7).Frame()},
        {"the last one followed by nothing", "E/004/0/E/004/0/", sevenBytes + sevenBytes,
         tWire().Short(93).Short(kWa).Short(1).Byte('E').Long(7).Frame()},
        {"a long one followed by nothing", "E/004/0/I/10000/0/", sevenBytes + text,
         tWire().Short(93).Short(kWa).Short(1).Byte('E').Long(7).Frame()},
    };
    // Each case gets a fresh session answering the prepare and one bind status.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTableSession session({Reply(PrepareReply()), Reply(Status(0))});
        ASSERT_EQ(GM_SqlPrepare(session.handle, "SELECT ?"), kWa);
        EXPECT_EQ(GM_SqlBind(session.handle, kWa, c.descriptors.c_str(), c.data.data()), 0);
        const auto requests = session.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // Frames of 40 KB: the head up to the count is compared first, so a failure prints little.
        EXPECT_EQ(requests[1].substr(0, 10), c.request.substr(0, 10));
        // The comparison goes through EXPECT_TRUE so a mismatch prints only the sent size, not two
        // 40 KB frames.
        EXPECT_TRUE(requests[1] == c.request) << "sent " << requests[1].size() << " bytes";
    }
}

TEST(ClientStatements, ClosingAPreparedAreaKeepsItOnlyInConnectModeOne) {
    // A GM_Connect session closes with opcode 63 and keeps the prepared area; a GM_m4GLConnect
    // session sends opcode 11 and forgets it.
    const struct {
        const char* name;
        bool m4gl;
        i16 opcode;
        bool kept;
    } cases[] = {{"GM_Connect", false, 63, true}, {"GM_m4GLConnect", true, 11, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTableSession session({Reply(PrepareReply()), Reply(Status(0))}, c.m4gl);
        ASSERT_EQ(GM_SqlPrepare(session.handle, "SELECT 1"), kWa);
        EXPECT_EQ(GM_Close(session.handle, kWa), 0);
        // GM_GetColCount still answers 1 only while the client knows the area and its one-field
        // structure.
        EXPECT_EQ(GM_GetColCount(session.handle, kWa) == 1, c.kept);
        const auto requests = session.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1], tWire().Short(c.opcode).Short(kWa).Frame());
    }
}

TEST(ClientStatements, FreeKeepsTheAreaOnlyWhileItsCursorIsOpen) {
    tTableSession session({Reply(PrepareReply()), Reply(Status(-15)), Reply(Status(0))});
    ASSERT_EQ(GM_SqlPrepare(session.handle, "SELECT 1"), kWa);
    // The -15 reply leaves the area in place, so its column count is still 1.
    EXPECT_EQ(GM_SqlFree(session.handle, kWa), -15);
    EXPECT_EQ(GM_GetColCount(session.handle, kWa), 1);
    EXPECT_EQ(GM_SqlFree(session.handle, kWa), 0);
    // The area is gone after the successful free, so this one fails with -24 without sending
    // anything: three requests in all.
    EXPECT_EQ(GM_SqlFree(session.handle, kWa), -24);
    const auto requests = session.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2], tWire().Short(94).Short(kWa).Frame());
}

TEST(ClientProcedures, ResultsRewriteTheDescriptorsWithinTheirCount) {
    const std::string long1200(1200, 'w');
    const struct {
        const char* name;
        std::string reply;
        int16_t result;
        std::string descriptors;  // after the call, the first 26 bytes
    } cases[] = {
        {"text and number", tWire().Short(2).Byte('C').Text("ab").Byte('N').Double(3.5).Payload(),
         2, std::string("C/002/0/F/008/0/*\0", 18)},
        {"more results than descriptors",
         tWire()
             .Short(4)
             .Byte('I')
             .Double(-1)
             .Byte('C')
             .Text("x")
             .Byte('C')
             .Text("y")
             .Byte('C')
             .Text("z")
             .Payload(),
         3, "F/008/0/C/001/0/C/001/0/"},
        {"a text of 1200", tWire().Short(1).Byte('C').Text(long1200.c_str()).Payload(), 1,
         std::string("C/999/0/*\0", 10)},
        {"failure", Status(-21), -21, "A/004/0/F/008/0/X/001/0/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTableSession session({Reply(c.reply)});
        // 24 characters and a NUL: three descriptors, matching the count 3 passed; results are
        // rewritten only within these bytes.
        char descriptors[25] = "A/004/0/F/008/0/X/001/0/";
        std::string data(1300, '\0');
        const f64 two = 2.0;
        // PROC, the data under the A descriptor, goes out as the request's text, and the count 2
        // covers the F and X parameters after it.
        std::memcpy(&data[0], "PROC", 4);
        std::memcpy(&data[4], &two, 8);
        EXPECT_EQ(GM_ProcExec(session.handle, descriptors, data.data(), 3), c.result);
        // Only the expected prefix is compared, including a NUL where the rewrite ends the list
        // with a *.
        EXPECT_EQ(std::string(descriptors, c.descriptors.size()), c.descriptors);
        // Two results: the 2-byte text lands at offset 0 and the double right after it at 2,
        // matching the rewritten C/002 and F/008.
        if (c.result == 2) {
            f64 value = 0;
            std::memcpy(&value, &data[2], 8);
            EXPECT_EQ(data.substr(0, 2), "ab");
            EXPECT_EQ(value, 3.5);
        }
        // A 1200-byte text is cut to 999, the widest a three-digit size can state, and the byte
        // after the cut stays 0.
        if (c.result == 1) {
            EXPECT_EQ(data.substr(0, 999), long1200.substr(0, 999));
            EXPECT_EQ(data[999], 0) << "written past the cut";
        }
        const auto requests = session.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // The X parameter sends its letter only; the F before it its double.
        EXPECT_EQ(requests[0],
                  tWire().Short(46).Text("PROC").Short(2).Byte('F').Double(2.0).Byte('X').Frame());
    }
}

TEST(ClientMemos, RequestsAndRepliesStayWithinTheirBytes) {
    tTableSession session({Reply(PrepareReply()), Reply(tWire().Long(5).Payload()),
                           Reply(tWire().Long(0).Raw("hello").Payload()),
                           Reply(tWire().Long(0).Raw("hi").Payload()), Reply(Status(-10)),
                           Reply(Status(0)), Reply(Status(0))});
    ASSERT_EQ(GM_SqlPrepare(session.handle, "SELECT 1"), kWa);
    // The length request is opcode 35 asking for 0 bytes at offset 9; its reply is the length
    // alone.
    EXPECT_EQ(GM_Blob_Length(session.handle, kWa, 2, 9), 5);
    char out[8] = "#######";
    // The reply holds five bytes, but only the 3 asked for are copied, and out keeps its remaining
    // #.
    EXPECT_EQ(GM_Blob_Read(session.handle, kWa, 2, 9, out, 3), 0);
    EXPECT_STREQ(out, "hel####");
    // Asked for 7 but sent 2, the read copies only "hi", so the l from the previous read remains.
    EXPECT_EQ(GM_Blob_Read(session.handle, kWa, 2, 9, out, 7), 0) << "a shorter reply";
    EXPECT_STREQ(out, "hil####");
    EXPECT_EQ(GM_Blob_Length(session.handle, kWa, 2, 9), -10) << "a lone code";
    EXPECT_EQ(GM_Blob_Write(session.handle, kWa, 2, "abc", 3), 0);
    // A null buffer is sent with length 0 and a single zero byte, whatever length is passed.
    EXPECT_EQ(GM_Blob_Write(session.handle, kWa, 2, nullptr, 40), 0);
    const auto requests = session.Requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[1], tWire().Short(35).Short(kWa).Short(2).Long(9).Long(0).Frame());
    EXPECT_EQ(requests[2], tWire().Short(35).Short(kWa).Short(2).Long(9).Long(3).Frame());
    EXPECT_EQ(requests[5], tWire().Short(36).Short(kWa).Short(2).Long(3).Raw("abc").Frame());
    EXPECT_EQ(requests[6], tWire().Short(36).Short(kWa).Short(2).Long(0).Byte(0).Frame());
}

TEST(ClientEmbedded, EachExportSendsItsRequestBytes) {
    const i32 seven = 7;
    const i32 values[3] = {2, 10, 20};
    const struct {
        const char* name;
        std::function<int32_t(GM_HANDLE)> call;
        std::string reply;
        std::string request;
        int32_t result;
    } cases[] = {
        {"GM_PrepareStmt", [](GM_HANDLE h) { return GM_PrepareStmt(h, "SELECT 1", nullptr); },
         PrepareReply(), tWire().Short(60).Text("SELECT 1").Payload(), kWa},
        {"GM_PrepareUnload", [](GM_HANDLE h) { return GM_PrepareUnload(h, "SELECT 2", nullptr); },
         Status(-19), tWire().Short(85).Text("SELECT 2").Payload(), -19},
        {"GM_FieldCount", [](GM_HANDLE h) { return GM_FieldCount(h, kWa); }, Status(4),
         tWire().Short(84).Short(kWa).Payload(), 4},
        {"GM_ExecEmbeddedNoReturn",
         [&](GM_HANDLE h) {
             // The single E descriptor sends its count 1, its letter and the four bytes of seven
             // after the statement text.
             return GM_ExecEmbeddedNoReturn(h, "DELETE", "E/004/0/*", &seven, nullptr);
         },
         Status(0), tWire().Short(88).Text("DELETE").Short(1).Byte('E').Long(7).Payload(), 0},
        {"GM_ExecStmt", [](GM_HANDLE h) { return GM_ExecStmt(h, kWa, 1, "go", 2, 3, nullptr); },
         Status(-25), tWire().Short(62).Short(kWa).Short(1).Text("go").Short(2).Short(3).Payload(),
         -25},
        {"GM_BindParam",
         [&](GM_HANDLE h) { return GM_BindParam(h, kWa, "E/004/0/*", &seven, "t", 4, 5, nullptr); },
         Status(-19),
         tWire()
             .Short(61)
             .Short(kWa)
             .Text("t")
             .Byte(4)
             .Byte(5)
             .Short(1)
             .Byte('E')
             .Long(7)
             .Payload(),
         -19},
        {"GM_ExecProcedure",
         [&](GM_HANDLE h) { return GM_ExecProcedure(h, "P", nullptr, nullptr, values, nullptr); },
         Status(-3), tWire().Short(91).Text("P").Short(0).Long(2).Long(10).Long(20).Payload(), -25},
        {"GM_ExecProcedure without values",
         [](GM_HANDLE h) { return GM_ExecProcedure(h, "P", nullptr, nullptr, nullptr, nullptr); },
         Status(-19), tWire().Short(91).Text("P").Short(0).Long(0).Payload(), -25},
        {"GM_GetQryDescription status out of range",
         [](GM_HANDLE h) {
             char types[4] = "---";
             // The sum is 0 only if the call returned 0 and left types untouched: a status of 100
             // stores no types.
             return GM_GetQryDescription(h, "SELECT", types, nullptr) + (types[0] == '-' ? 0 : 1);
         },
         Status(100), tWire().Short(90).Text("SELECT").Payload(), 0},
        {"GM_FetchScroll", [](GM_HANDLE h) { return GM_FetchScroll(h, kWa, 9, 2, nullptr); },
         tWire().Short(-25).Byte(0).Byte(1).Byte(0).Long(0).Payload(),
         tWire().Short(59).Short(kWa).Long(9).Short(2).Payload(), -25},
        {"GM_IsEofEmbedded", [](GM_HANDLE h) { return GM_IsEofEmbedded(h, kWa); },
         tWire()
             .Short(0)
             .Double(1)
             .Raw(std::string(8, 'x'))
             .Byte(0)
             .Byte(0)
             .Byte(0)
             .Long(1)
             .Payload(),
         tWire().Short(59).Short(kWa).Long(1).Short(1).Payload(), 0},
    };
    // One session serves every case, so the replies are queued in the same order the calls run
    // below.
    std::vector<gmtest::tFakeAnswer> answers;
    for (const auto& c : cases) answers.push_back(Reply(c.reply));
    tTableSession session(answers);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(session.handle), c.result);
    }
    const auto requests = session.Requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each case's payload is framed here the same way the session frames what the client sent.
        EXPECT_EQ(requests[i], tWire().Raw(cases[i].request).Frame());
    }
}

TEST(ClientEmbedded, DescriptionStoresOneTypePerColumn) {
    tWire reply;
    reply.Long(1).Long(2).Long(3).Short(0).Short(2);
    // A status 0, then two columns, each with a name, a type letter and two sizes.
    reply.Text("A").Byte('C').Short(3).Short(0).Text("B").Byte('N').Short(9).Short(2);
    tTableSession session({Reply(reply.Payload())}, true);
    char types[4] = "---";
    // 96 zero bytes: the reply's three leading i32 land at offsets 0, 88 and 92.
    std::vector<u8> block(96, 0);
    EXPECT_EQ(GM_GetQryDescription(session.handle, "SELECT A, B", types, block.data()), 0);
    // Only two columns came back, so the third type slot keeps its dash.
    EXPECT_STREQ(types, "CN-");
    i32 words[3];
    std::memcpy(&words[0], &block[0], 4);
    std::memcpy(&words[1], &block[88], 4);
    std::memcpy(&words[2], &block[92], 4);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 2);
    EXPECT_EQ(words[2], 3);
}

TEST(ClientEmbedded, EchoedRequestsFailAndMakeNoWorkArea) {
    const struct {
        const char* name;
        std::function<int32_t(GM_HANDLE)> call;
    } cases[] = {
        {"GM_PrepareStmt", [](GM_HANDLE h) { return GM_PrepareStmt(h, "SELECT 1", nullptr); }},
        {"GM_PrepareUnload", [](GM_HANDLE h) { return GM_PrepareUnload(h, "SELECT 1", nullptr); }},
        {"GM_FieldCount", [](GM_HANDLE h) { return GM_FieldCount(h, 2); }},
        {"GM_ExecProcedure",
         [](GM_HANDLE h) { return GM_ExecProcedure(h, "P", nullptr, nullptr, nullptr, nullptr); }},
        {"GM_ExecEmbeddedNoReturn",
         [](GM_HANDLE h) { return GM_ExecEmbeddedNoReturn(h, "X", "", nullptr, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every reply is the echo of its request, and each call must reject it with a negative
        // result.
        tTableSession session({gmtest::Echo()});
        EXPECT_LT(c.call(session.handle), 0);
        // These are the opcodes the calls send, plus 2, the work area GM_FieldCount names; none of
        // them may come out as a prepared area.
        for (uint16_t wa : {2, 60, 84, 85, 88, 91}) {
            EXPECT_EQ(GM_GetColCount(session.handle, wa) > 0, false) << wa;
        }
    }
}

}  // namespace
