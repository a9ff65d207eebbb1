// The fault table against the scripted peer, through xamhost get: a valid
// reply closed at every byte offset, a reset after the head, stalls after the
// head and in the middle of the body, a trickle below the time-out, and a
// 2 MiB header. Each row: the exit status, the document written whole or not
// at all, and no wait past the time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"
#include "script_peer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

const std::string kXamhost = std::string(TGW_OUT_DIR) + "/xamhost";

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tgw-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    struct Outcome {
        int status;
        std::string out;      // stdout and stderr
        bool wrote;           // the -o file exists
        std::string written;  // its bytes
        double seconds;
    };
    // xamhost get of the peer's /doc, the reply played by reply.
    Outcome Get(const PeerReply &reply) {
        ScriptPeer peer;
        EXPECT_TRUE(peer.Start({reply})) << peer.error();
        const fs::path out = dir_ / "out.bin";
        fs::remove(out);
        const auto start = Clock::now();
        const auto r =
            tgwtest::RunCommand("TDIAG_LOG_DIR='" + (dir_ / "logs").string() + "' '" + kXamhost +
                                "' get --connect-timeout 2 --read-timeout 2 -o '" + out.string() +
                                "' http://127.0.0.1:" + std::to_string(peer.port()) + "/doc 2>&1");
        Outcome o{r.status, r.out, fs::exists(out), ReadAll(out),
                  std::chrono::duration<double>(Clock::now() - start).count()};
        return o;
    }
    fs::path dir_;
};

const std::string kBody = "0123456789abcdefghij";
const std::string kReply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(kBody.size()) + "\r\n\r\n" + kBody;

TEST_F(Faults, AReplyClosedAtEveryByteOffsetIsNeverADocument) {
    for (size_t cut = 0; cut <= kReply.size(); cut++) {
        SCOPED_TRACE("closed after " + std::to_string(cut) + " bytes");
        const Outcome o = Get(PeerReply().ReadRequest().Send(kReply.substr(0, cut)));
        EXPECT_LT(o.seconds, 5.0);
        if (cut == kReply.size()) {
            EXPECT_EQ(o.status, 0) << o.out;
            EXPECT_EQ(o.written, kBody);
        } else {
            EXPECT_EQ(o.status, 1) << o.out;
            EXPECT_TRUE(!o.wrote || o.written.empty()) << o.written;
            EXPECT_NE(o.out.find("xamhost:"), std::string::npos) << o.out;
        }
    }
}

TEST_F(Faults, ResetsStallsTrickleAndAHugeHeader) {
    const size_t head = kReply.size() - kBody.size();
    struct Row {
        const char *name;
        PeerReply reply;
        int status;
        double seconds;
    };
    const std::vector<Row> rows = {
        {"a reset after the head", PeerReply().ReadRequest().Send(kReply.substr(0, head)).Reset(),
         1, 5},
        {"a reset in the middle of the body",
         PeerReply().ReadRequest().Send(kReply.substr(0, head + 5)).Pause(50).Reset(), 1, 5},
        {"a stall before the first byte", PeerReply().ReadRequest().Stall(), 1, 5},
        {"a stall after the head", PeerReply().ReadRequest().Send(kReply.substr(0, head)).Stall(),
         1, 8},
        {"a stall in the middle of the body",
         PeerReply().ReadRequest().Send(kReply.substr(0, head + 5)).Stall(), 1, 8},
        {"a trickle below the time-out", PeerReply().ReadRequest().SendInPieces(kReply, 8, 300), 0,
         8},
        {"a 2 MiB header",
         PeerReply().ReadRequest().Send("HTTP/1.0 200 OK\r\n" +
                                        std::string(2 << 20, 'a').replace(0, 4, "X-A:") +
                                        "\r\n\r\n" + kBody),
         1, 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome o = Get(row.reply);
        EXPECT_EQ(o.status, row.status) << o.out;
        EXPECT_LT(o.seconds, row.seconds);
        if (row.status == 0) {
            EXPECT_EQ(o.written, kBody);
        } else {
            EXPECT_TRUE(!o.wrote || o.written.empty()) << o.written.size() << " bytes written";
        }
    }
}

}  // namespace
