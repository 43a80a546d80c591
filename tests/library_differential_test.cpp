// SPDX-License-Identifier: MIT
//
// Every entry point of the library, C and C++, against the reference coder on
// random cases: random data, its stream whole, cut, damaged, followed by
// other bytes, two streams back to back, and bytes that were never a stream;
// the streaming coders fed random pieces down to 0 and 1 bytes, with random
// output room down to none.  For each case the restored bytes are the
// reference's, the verdict is the one its plain count of reads gives, and the
// decoder's count of the stream it followed is the independent one (the
// length of the reference's stream for the restored bytes).
//
// The cases come from one seed per run (library_support.hpp); a failure
// names it and the case.
#include <cstring>
#include <optional>

#include "library_support.hpp"

namespace {

using namespace library_test;

std::mt19937_64& rng() {
    static std::mt19937_64 generator(run_seed());
    return generator;
}

std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng()() % n); }

// A piece of a buffer: mostly tiny, sometimes large, often none at all, so
// that the coders meet every state between bytes.
std::size_t piece() {
    switch (below(8)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2 + below(3);
    case 3: return 35 + below(3);  // about one byte's worst case
    case 4: return below(100);
    case 5: return below(5000);
    default: return below(12);
    }
}

Bytes random_data() {
    std::size_t n;
    switch (below(4)) {
    case 0: n = below(4); break;
    case 1: n = below(100); break;
    default: n = below(3000); break;
    }
    Bytes b(n);
    switch (below(3)) {
    case 0:
        for (auto& c : b) c = static_cast<std::uint8_t>(rng()());
        break;
    case 1: {
        std::geometric_distribution<int> g(0.3 + 0.6 * static_cast<double>(below(100)) / 100);
        for (auto& c : b) c = static_cast<std::uint8_t>(g(rng()));
        break;
    }
    default: {
        static const char* words[] = {"a ", "stream ", "is ", "not ", "self-delimiting; ",
                                      "store ", "its ", "length\n"};
        std::string text;
        while (text.size() < n) text += words[below(std::size(words))];
        if (n != 0) std::memcpy(b.data(), text.data(), n);
        break;
    }
    }
    return b;
}

struct Case {
    const char* kind;
    Bytes data;    // what was compressed, for the encoder's half
    Bytes stream;  // what is decoded
};

Case random_case() {
    Case c{"whole", random_data(), {}};
    const Bytes packed = reference_compress(c.data);
    c.stream = packed;
    switch (below(9)) {
    case 0:
    case 1: break;
    case 2:
        c.kind = "cut short";
        c.stream.resize(below(packed.size()));
        break;
    case 3:
        c.kind = "one byte changed";
        c.stream[below(c.stream.size())] ^= static_cast<std::uint8_t>(1 + below(255));
        break;
    case 4:
        c.kind = "bytes appended";
        for (std::size_t i = 1 + below(40); i > 0; --i)
            c.stream.push_back(static_cast<std::uint8_t>(rng()()));
        break;
    case 5:
        c.kind = "zeros appended";
        c.stream.resize(c.stream.size() + 1 + below(5), 0);
        break;
    case 6: {
        c.kind = "two streams";
        const Bytes second = reference_compress(random_data());
        c.stream.insert(c.stream.end(), second.begin(), second.end());
        break;
    }
    case 7:
        c.kind = "random bytes";
        c.stream.resize(below(200));
        for (auto& b : c.stream) b = static_cast<std::uint8_t>(rng()());
        break;
    default:
        c.kind = "last byte dropped";
        c.stream.pop_back();
        break;
    }
    return c;
}

constexpr int cases_per_run = 1500;

// ---- The encoder's entry points ----------------------------------------------

Bytes c_encode_randomly(const Bytes& data, bool& refused_after_end) {
    tenvik_encoder encoder;
    EXPECT_EQ(tenvik_encoder_init(&encoder), 0u);
    Bytes packed(tenvik_compress_bound(data.size()));
    tenvik_in_buffer in{data.data(), 0, 0};
    tenvik_out_buffer out{packed.data(), 0, 0};
    for (long calls = 0; in.pos < data.size(); ++calls) {
        in.size = std::min(in.pos + piece(), data.size());
        out.size = std::min(out.pos + piece(), packed.size());
        EXPECT_EQ(tenvik_encode(&encoder, &out, &in), 0u);
        if (calls > 10000000) {
            ADD_FAILURE() << "the encoder does not take its input";
            return {};
        }
    }
    refused_after_end = true;
    for (long calls = 0;; ++calls) {
        out.size = std::min(out.pos + piece(), packed.size());
        const std::size_t left = tenvik_encode_end(&encoder, &out);
        EXPECT_FALSE(tenvik_is_error(left)) << tenvik_error_name(left);
        if (left == 0) break;
        // However much is still waiting, the data has ended.
        tenvik_in_buffer more{data.data(), data.size(), 0};
        if (tenvik_get_error(tenvik_encode(&encoder, &out, &more)) !=
                TENVIK_ERROR_ENCODE_AFTER_END ||
            more.pos != 0)
            refused_after_end = false;
        if (calls > 10000000) {
            ADD_FAILURE() << "the encoder does not come to its end";
            break;
        }
    }
    EXPECT_TRUE(tenvik_encoder_ended(&encoder));
    packed.resize(out.pos);
    return packed;
}

Bytes cpp_encode_randomly(const Bytes& data) {
    tenvik::StreamEncoder encoder;
    Bytes packed;
    Bytes room(6000);
    tenvik::ConstBytes rest(data);
    while (!rest.empty()) {
        const tenvik::Progress p =
            encoder.encode(rest.subspan(0, std::min(piece(), rest.size())),
                           tenvik::MutableBytes(room.data(), piece()));
        rest = rest.subspan(p.consumed);
        packed.insert(packed.end(), room.begin(), room.begin() + static_cast<long>(p.produced));
    }
    while (!encoder.ended()) {
        const tenvik::Progress p = encoder.end(tenvik::MutableBytes(room.data(), piece()));
        packed.insert(packed.end(), room.begin(), room.begin() + static_cast<long>(p.produced));
        if (!encoder.ended()) {
            EXPECT_THROW((void)encoder.encode(data, room), std::logic_error);
        }
    }
    return packed;
}

TEST(LibraryDifferential, EveryEncoderEntryPointWritesTheReferenceStream) {
    SCOPED_TRACE(seed_note());
    for (int i = 0; i < cases_per_run; ++i) {
        const Bytes data = random_data();
        SCOPED_TRACE(::testing::Message() << "case " << i << ", " << data.size() << " bytes");
        const Bytes expected = reference_compress(data);

        ASSERT_EQ(tenvik::compress(data), expected);
        Bytes c(expected.size());
        ASSERT_EQ(tenvik_compress(c.data(), c.size(), data.data(), data.size()), c.size());
        ASSERT_EQ(c, expected);
        ASSERT_EQ(tenvik_compress(c.data(), c.size() - 1, data.data(), data.size()),
                  error_code(TENVIK_ERROR_DST_TOO_SMALL));
        ASSERT_LE(expected.size(), tenvik_compress_bound(data.size()));

        bool refused_after_end = false;
        ASSERT_EQ(c_encode_randomly(data, refused_after_end), expected);
        ASSERT_TRUE(refused_after_end) << "tenvik_encode took input after tenvik_encode_end";
        ASSERT_EQ(cpp_encode_randomly(data), expected);
    }
}

// ---- The decoder's entry points ----------------------------------------------

struct Decoded {
    Bytes restored;
    std::optional<StreamEnd> end;
    std::uint64_t followed = 0;
    std::uint64_t consumed = 0;
};

// The documented loop, with random pieces: each call gives a random part of
// the input not yet taken and random room.  The end is said on a call whose
// input reaches the end of the stream, and after that calls may say it or
// not, and give the rest again in any pieces (or nothing, when it is all
// taken).
Decoded c_decode_randomly(const Bytes& stream) {
    tenvik_decoder decoder;
    EXPECT_EQ(tenvik_decoder_init(&decoder), 0u);
    Decoded d;
    Bytes room(6000);
    bool said_end = false;
    std::size_t at = 0;
    for (long calls = 0;; ++calls) {
        const std::size_t give = std::min(piece() + (below(4) == 0 ? stream.size() : 0),
                                          stream.size() - at);
        const bool reaches_end = at + give == stream.size();
        const bool says_end = said_end ? below(2) == 0 : reaches_end && below(3) == 0;
        said_end = said_end || says_end;
        tenvik_in_buffer in{stream.data() + at, give, 0};
        tenvik_out_buffer out{room.data(), std::min(piece(), room.size()), 0};
        const std::size_t r = tenvik_decode(&decoder, &out, &in, says_end ? 1 : 0);
        EXPECT_FALSE(tenvik_is_error(r)) << tenvik_error_name(r);
        EXPECT_LE(in.pos, give);
        at += in.pos;
        d.restored.insert(d.restored.end(), room.begin(), room.begin() + static_cast<long>(out.pos));
        if (r == 0) break;
        EXPECT_EQ(tenvik_decoder_stream_end(&decoder), TENVIK_STREAM_UNFINISHED);
        if (calls > 1000000) {
            ADD_FAILURE() << "the decoder does not come to an end (" << d.restored.size()
                          << " bytes restored)";
            break;
        }
    }
    EXPECT_TRUE(tenvik_decoder_finished(&decoder));
    const tenvik_stream_end end = tenvik_decoder_stream_end(&decoder);
    if (end != TENVIK_STREAM_UNFINISHED) d.end = static_cast<StreamEnd>(end);
    d.followed = tenvik_decoder_stream_bytes_used(&decoder);
    d.consumed = at;
    return d;
}

Decoded cpp_decode_randomly(const Bytes& stream) {
    tenvik::StreamDecoder decoder;
    Decoded d;
    Bytes room(6000);
    bool said_end = false;
    tenvik::ConstBytes rest(stream);
    for (long calls = 0; !decoder.finished(); ++calls) {
        const std::size_t give = std::min(piece(), rest.size());
        const bool says_end = said_end ? below(2) == 0 : give == rest.size() && below(2) == 0;
        said_end = said_end || says_end;
        const tenvik::Progress p = decoder.decode(rest.subspan(0, give), says_end,
                                                  tenvik::MutableBytes(room.data(), piece()));
        EXPECT_LE(p.consumed, give);
        rest = rest.subspan(p.consumed);
        d.restored.insert(d.restored.end(), room.begin(),
                          room.begin() + static_cast<long>(p.produced));
        if (calls > 1000000) {
            ADD_FAILURE() << "the decoder does not come to an end (" << d.restored.size()
                          << " bytes restored)";
            break;
        }
    }
    d.end = decoder.stream_end();
    d.followed = decoder.stream_bytes_used();
    d.consumed = stream.size() - rest.size();
    return d;
}

void expect_decoded(const Decoded& d, const Expected& e, const Bytes& stream, const char* how) {
    SCOPED_TRACE(how);
    EXPECT_EQ(d.restored, e.restored);
    EXPECT_EQ(d.end, e.end);
    EXPECT_EQ(d.followed, e.followed);
    EXPECT_LE(d.followed, d.consumed);
    EXPECT_LE(d.consumed, stream.size());
}

TEST(LibraryDifferential, EveryDecoderEntryPointRestoresTheReferenceBytes) {
    SCOPED_TRACE(seed_note());
    for (int i = 0; i < cases_per_run; ++i) {
        const Case c = random_case();
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.kind << ", "
                                          << c.stream.size() << " bytes of stream");
        const Expected e = reference_decoding(c.stream);
        const bool whole = e.end == StreamEnd::whole;
        // The independent count and the verdict agree: the input is one
        // whole stream exactly when the stream that decoding followed is all
        // of it.
        ASSERT_EQ(whole, e.followed == c.stream.size() &&
                             reference_compress(e.restored).size() == c.stream.size());
        const std::size_t n = e.restored.size();
        Bytes room(n);

        // tenvik_decompress_with_end: the bytes and the verdict, whatever it is.
        tenvik_stream_end end = TENVIK_STREAM_UNFINISHED;
        EXPECT_EQ(tenvik_decompress_with_end(room.data(), n, c.stream.data(), c.stream.size(), &end),
                  n);
        EXPECT_EQ(room, e.restored);
        EXPECT_EQ(static_cast<StreamEnd>(end), e.end);
        if (n != 0) {
            EXPECT_EQ(tenvik_decompress_with_end(room.data(), n - 1, c.stream.data(),
                                                 c.stream.size(), &end),
                      error_code(TENVIK_ERROR_DST_TOO_SMALL));
        }

        // tenvik_decompress: the bytes of a whole stream, an error otherwise.
        std::fill(room.begin(), room.end(), 0);
        const std::size_t r = tenvik_decompress(room.data(), n, c.stream.data(), c.stream.size());
        switch (e.end) {
        case StreamEnd::whole:
            EXPECT_EQ(r, n);
            EXPECT_EQ(room, e.restored);
            break;
        case StreamEnd::past_end: EXPECT_EQ(r, error_code(TENVIK_ERROR_STREAM_PAST_END)); break;
        case StreamEnd::before_end:
            EXPECT_EQ(r, error_code(TENVIK_ERROR_STREAM_BEFORE_END));
            break;
        }
        if (n != 0) {
            EXPECT_EQ(tenvik_decompress(room.data(), n - 1, c.stream.data(), c.stream.size()),
                      error_code(TENVIK_ERROR_DST_TOO_SMALL));
        }

        // The C++ one-shot calls.
        if (whole) {
            EXPECT_EQ(tenvik::decompress(c.stream), e.restored);
        } else {
            try {
                (void)tenvik::decompress(c.stream);
                ADD_FAILURE() << "no StreamError";
            } catch (const tenvik::StreamError& error) {
                EXPECT_EQ(error.end(), e.end);
            }
        }
        const std::optional<tenvik::Restored> bounded = tenvik::decompress(c.stream, n);
        ASSERT_TRUE(bounded);
        EXPECT_EQ(bounded->data, e.restored);
        EXPECT_EQ(bounded->end, e.end);
        if (n != 0) {
            EXPECT_FALSE(tenvik::decompress(c.stream, n - 1));
        }

        // The streaming decoders, in random pieces.
        expect_decoded(c_decode_randomly(c.stream), e, c.stream, "C streaming decoder");
        expect_decoded(cpp_decode_randomly(c.stream), e, c.stream, "C++ streaming decoder");
        if (HasFailure()) return;  // one case's report is enough to go on
    }
}

}  // namespace
