// SPDX-License-Identifier: Apache-2.0
// The shared pieces of a reply head: the status code's two overflow rules,
// the scan of a header value, and the header text gathered however the
// bytes are split.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/buffer.h"
#include "http/head.h"

namespace {

TEST(ReplyHead, StatusCodeTable) {
    using O = HttpCodeOverflow;
    static const struct {
        const char *text;
        O overflow;
        uint16_t code;
        int after;  // bytes read up to the end of the digits; -1: no digit
    } kCases[] = {
        {"200 OK", O::KeepLowBits, 200, 3},
        {"200 OK", O::CutToInt32, 200, 3},
        {" \t\v404", O::CutToInt32, 404, 6},
        {"+301x", O::KeepLowBits, 301, 4},
        {"-5", O::KeepLowBits, 65531, 2},
        {"OK", O::KeepLowBits, 0, -1},
        {"-", O::CutToInt32, 0, -1},
        {"", O::KeepLowBits, 0, -1},
        // Past 2^31 - 1: the low 16 bits of the number as gathered, or of
        // 2^31 - 1 (2147483848 is 200 in its low 16 bits).
        {"2147483848", O::KeepLowBits, 200, 10},
        {"2147483848", O::CutToInt32, 65535, 10},
        {"-2147483848", O::KeepLowBits, 65336, 11},
        {"-2147483848", O::CutToInt32, 1, 11},
        {"99999999999 x", O::KeepLowBits, 58367, 11},
        {"99999999999 x", O::CutToInt32, 65535, 11},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        uint16_t code = 7;
        const char *after =
            http_read_status_code(text.data(), text.data() + text.size(), c.overflow, &code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(after == nullptr ? -1 : static_cast<int>(after - text.data()), c.after);
    }
}

TEST(ReplyHead, HeaderValueTable) {
    static const struct {
        const char *headers;
        const char *name;
        const char *value;  // null: not found
    } kCases[] = {
        {"Location: http://h/a\r\n", "Location:", "http://h/a"},
        {"location:\t \thttp://h/a b\n", "Location:", "http://h/a b"},
        {"A: 1\r\nX-Location: no\r\nLocation: yes\r\n", "Location:", "yes"},
        {"Via: Location: no\r\n", "Location:", nullptr},
        {"Content-Length:\r\nContent-Type: t\r\n", "Content-Length:", ""},
        {"Connection: close", "Connection:", "close"},
        {"Expires: x\r\n", "Location:", nullptr},
        {"", "Location:", nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.headers);
        HttpHeaderValue value;
        const bool found = http_find_header_value(c.headers, c.name, &value);
        ASSERT_EQ(found, c.value != nullptr);
        if (found) {
            EXPECT_EQ(std::string(value.start, value.Length()), c.value);
        }
    }
    HttpHeaderValue untouched;
    EXPECT_FALSE(http_find_header_value(nullptr, "Location:", &untouched));
    EXPECT_EQ(untouched.start, nullptr);
}

// Several names in one walk: each gets the first line that starts with it,
// whichever names come before or after it in the list or the text.
TEST(ReplyHead, SeveralHeaderValuesInOneWalk) {
    static const char *const kNames[] = {
        "Content-Length:", "Content-Type:", "Location:", "Connection:"};
    static const struct {
        const char *headers;
        const char *values[4];  // null: not found
        size_t found;
    } kCases[] = {
        {"Content-Type: a\r\nLocation: x\r\ncontent-type: b\r\nConnection: close\r\n",
         {nullptr, "a", "x", "close"},
         3},
        {"Connection: c\nContent-Length: 5\nLocation:\nContent-Type: t", {"5", "t", "", "c"}, 4},
        {"Via: Location: no\r\nX-Connection: no\r\n", {nullptr, nullptr, nullptr, nullptr}, 0},
        {"", {nullptr, nullptr, nullptr, nullptr}, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.headers);
        HttpHeaderValue values[4];
        EXPECT_EQ(http_find_header_values(c.headers, kNames, 4, values), c.found);
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(kNames[k]);
            ASSERT_EQ(values[k].start != nullptr, c.values[k] != nullptr);
            if (c.values[k] != nullptr) {
                EXPECT_EQ(std::string(values[k].start, values[k].Length()), c.values[k]);
            }
        }
    }
    HttpHeaderValue none[4];
    EXPECT_EQ(http_find_header_values(nullptr, kNames, 4, none), 0u);
}

struct BufferDeleter {
    void operator()(growable_buffer *b) const { free_buffer(b); }
};
using Buffer = std::unique_ptr<growable_buffer, BufferDeleter>;

// The header text and the position of its end are the same at every split
// of the bytes into two reads; the body bytes after it are not taken.
TEST(ReplyHead, GatheredHeaderIsTheSameAtEverySplit) {
    const std::string reply = "A: 1\r\nB: 2\r\n\r\nbody";
    const size_t blank_lf = reply.find("\r\n\r\n") + 3;
    for (size_t split = 0; split <= reply.size(); ++split) {
        SCOPED_TRACE(split);
        Buffer head(create_buffer(kHttpBufferSize));
        ASSERT_TRUE(head);
        HttpHeaderEnd scan;
        scan.afterLf = false;  // the status line's LF was not part of the bytes
        int32_t end = -1;
        ASSERT_EQ(
            http_gather_header(head.get(), &scan, reply.data(), static_cast<int32_t>(split), &end),
            HttpErrNone);
        size_t offset = split;
        if (end < 0) {
            ASSERT_EQ(http_gather_header(head.get(), &scan, reply.data() + split,
                                         static_cast<int32_t>(reply.size() - split), &end),
                      HttpErrNone);
        } else {
            offset = 0;
        }
        ASSERT_GE(end, 0);
        EXPECT_EQ(offset + static_cast<size_t>(end), blank_lf);
        EXPECT_EQ(std::string(head->data), "A: 1\r\nB: 2\r\n");
        EXPECT_EQ(head->length, 12);
    }
}

TEST(ReplyHead, HeaderPastTheLimitEndsTheReply) {
    Buffer head(create_buffer(kHttpBufferSize));
    ASSERT_TRUE(head);
    HttpHeaderEnd scan;
    scan.afterLf = false;
    const std::string line = std::string(1000, 'x') + "\r\n";
    int32_t end = -1;
    HttpError result = HttpErrNone;
    int32_t reads = 0;
    while (result == HttpErrNone && reads < 2000) {
        result = http_gather_header(head.get(), &scan, line.data(),
                                    static_cast<int32_t>(line.size()), &end);
        ++reads;
    }
    EXPECT_EQ(result, HttpErrMaxSize);
    EXPECT_EQ(end, -1);
    EXPECT_LE(head->length, kHttpMaxHeaderSize);
    EXPECT_EQ(reads, kHttpMaxHeaderSize / static_cast<int32_t>(line.size()) + 1);
}

}  // namespace
