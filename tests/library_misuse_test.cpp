// SPDX-License-Identifier: MIT
//
// What the library does with what a caller gets wrong or leaves out: buffers
// whose position lies past their size or whose pointer is null, states that
// were zeroed instead of set up, misaligned or overwritten, input after the
// end of the data, and the end of the input said on a call that can do
// nothing else.  Each case fails on a library that reads or writes outside
// the caller's buffers, aborts, hangs or forgets what it was told.
#include <cstddef>
#include <cstring>
#include <new>

#include "library_support.hpp"

namespace {

using namespace library_test;

const Bytes abc = {'a', 'b', 'c'};
const Bytes abc_packed = {0xCF, 0x66, 0x40, 0x1F};

// ---- Buffers ------------------------------------------------------------------

// Sentinels on both sides of every buffer show that nothing outside it is
// touched; under AddressSanitizer a read or write beyond them is caught too.
struct Guarded {
    static constexpr std::uint8_t mark = 0xA5;
    std::uint8_t before[16];
    std::uint8_t bytes[16];
    std::uint8_t after[16];

    Guarded() {
        std::memset(this, mark, sizeof *this);
    }
    bool untouched() const {
        for (std::size_t i = 0; i < sizeof *this; ++i)
            if (reinterpret_cast<const std::uint8_t*>(this)[i] != mark) return false;
        return true;
    }
};

struct BadBuffers {
    const char* what;
    tenvik_in_buffer in;
    tenvik_out_buffer out;
};

std::vector<BadBuffers> bad_buffers(Guarded& src, Guarded& dst) {
    return {
        {"input pos past its size", {src.bytes, 4, 5}, {dst.bytes, 16, 0}},
        {"input pos far past its size", {src.bytes, 4, SIZE_MAX}, {dst.bytes, 16, 0}},
        {"output pos past its size", {src.bytes, 4, 0}, {dst.bytes, 16, 17}},
        {"output pos far past its size", {src.bytes, 4, 0}, {dst.bytes, 16, SIZE_MAX - 8}},
        {"null input with a size", {nullptr, 4, 0}, {dst.bytes, 16, 0}},
        {"null output with a size", {src.bytes, 4, 0}, {nullptr, 16, 0}},
        {"input wrapping the address space", {src.bytes, SIZE_MAX, 0}, {dst.bytes, 16, 0}},
    };
}

TEST(LibraryMisuse, EveryBufferIsCheckedAndNothingOutsideItIsTouched) {
    Guarded src, dst;
    for (const BadBuffers& b : bad_buffers(src, dst)) {
        SCOPED_TRACE(b.what);
        const std::size_t bad = error_code(TENVIK_ERROR_BAD_BUFFER);

        tenvik_encoder encoder;
        ASSERT_EQ(tenvik_encoder_init(&encoder), 0u);
        tenvik_in_buffer in = b.in;
        tenvik_out_buffer out = b.out;
        EXPECT_EQ(tenvik_encode(&encoder, &out, &in), bad);
        EXPECT_EQ(std::memcmp(&in, &b.in, sizeof in), 0);
        EXPECT_EQ(std::memcmp(&out, &b.out, sizeof out), 0);
        if (b.out.pos > b.out.size || (b.out.dst == nullptr && b.out.size != 0)) {
            EXPECT_EQ(tenvik_encode_end(&encoder, &out), bad);
            EXPECT_EQ(std::memcmp(&out, &b.out, sizeof out), 0);
        }

        tenvik_decoder decoder;
        ASSERT_EQ(tenvik_decoder_init(&decoder), 0u);
        for (const int ended : {0, 1}) {
            EXPECT_EQ(tenvik_decode(&decoder, &out, &in, ended), bad);
            EXPECT_EQ(std::memcmp(&in, &b.in, sizeof in), 0);
            EXPECT_EQ(std::memcmp(&out, &b.out, sizeof out), 0);
        }
        // Refused calls leave the decoder as it was: it still restores abc.
        std::uint8_t restored[8];
        tenvik_in_buffer good_in{abc_packed.data(), abc_packed.size(), 0};
        tenvik_out_buffer good_out{restored, sizeof restored, 0};
        EXPECT_EQ(tenvik_decode(&decoder, &good_out, &good_in, 1), 0u);
        EXPECT_EQ(Bytes(restored, restored + good_out.pos), abc);
        EXPECT_TRUE(src.untouched() && dst.untouched());
    }
    EXPECT_EQ(tenvik_encode(nullptr, nullptr, nullptr), error_code(TENVIK_ERROR_BAD_STATE));
    tenvik_encoder encoder;
    ASSERT_EQ(tenvik_encoder_init(&encoder), 0u);
    EXPECT_EQ(tenvik_encode(&encoder, nullptr, nullptr), error_code(TENVIK_ERROR_BAD_BUFFER));
    EXPECT_EQ(tenvik_encode_end(&encoder, nullptr), error_code(TENVIK_ERROR_BAD_BUFFER));
    tenvik_decoder decoder;
    ASSERT_EQ(tenvik_decoder_init(&decoder), 0u);
    EXPECT_EQ(tenvik_decode(&decoder, nullptr, nullptr, 1), error_code(TENVIK_ERROR_BAD_BUFFER));

    // The one-shot calls: a null pointer only with nothing to cover.
    std::uint8_t room[64];
    EXPECT_EQ(tenvik_compress(nullptr, 8, abc.data(), abc.size()),
              error_code(TENVIK_ERROR_BAD_BUFFER));
    EXPECT_EQ(tenvik_compress(room, sizeof room, nullptr, 3), error_code(TENVIK_ERROR_BAD_BUFFER));
    EXPECT_EQ(tenvik_decompress(nullptr, 8, abc_packed.data(), abc_packed.size()),
              error_code(TENVIK_ERROR_BAD_BUFFER));
    EXPECT_EQ(tenvik_decompress_with_end(room, sizeof room, nullptr, 3, nullptr),
              error_code(TENVIK_ERROR_BAD_BUFFER));
    EXPECT_EQ(tenvik_compress(room, sizeof room, nullptr, 0), 1u);  // the empty input: 7F
}

// ---- States -------------------------------------------------------------------

TEST(LibraryMisuse, ZeroedStatesAreFreshOnes) {
    tenvik_encoder encoder = {};
    EXPECT_FALSE(tenvik_encoder_ended(&encoder));
    std::uint8_t packed[16];
    tenvik_in_buffer in{abc.data(), abc.size(), 0};
    tenvik_out_buffer out{packed, sizeof packed, 0};
    EXPECT_EQ(tenvik_encode(&encoder, &out, &in), 0u);
    EXPECT_EQ(tenvik_encode_end(&encoder, &out), 0u);
    EXPECT_EQ(Bytes(packed, packed + out.pos), abc_packed);

    tenvik_decoder decoder = {};
    EXPECT_FALSE(tenvik_decoder_finished(&decoder));
    EXPECT_EQ(tenvik_decoder_stream_end(&decoder), TENVIK_STREAM_UNFINISHED);
    EXPECT_EQ(tenvik_decoder_stream_bytes_used(&decoder), 0u);
    std::uint8_t restored[8];
    in = {abc_packed.data(), abc_packed.size(), 0};
    tenvik_out_buffer rout{restored, sizeof restored, 0};
    EXPECT_EQ(tenvik_decode(&decoder, &rout, &in, 1), 0u);
    EXPECT_EQ(Bytes(restored, restored + rout.pos), abc);
    EXPECT_EQ(tenvik_decoder_stream_end(&decoder), TENVIK_STREAM_WHOLE);
}

TEST(LibraryMisuse, MisalignedNullAndOverwrittenStatesAreRefused) {
    static_assert(TENVIK_ENCODER_ALIGNMENT >= alignof(tenvik_encoder));
    static_assert(TENVIK_DECODER_ALIGNMENT >= alignof(tenvik_decoder));
    static_assert(sizeof(tenvik_encoder) == TENVIK_ENCODER_SIZE);
    static_assert(sizeof(tenvik_decoder) == TENVIK_DECODER_SIZE);
    const std::size_t bad = error_code(TENVIK_ERROR_BAD_STATE);
    alignas(16) static unsigned char storage[TENVIK_DECODER_SIZE + 16];
    std::uint8_t room[16];
    tenvik_in_buffer in{abc.data(), abc.size(), 0};
    tenvik_out_buffer out{room, sizeof room, 0};

    // Storage one byte off its alignment: init writes nothing, and the
    // coding calls refuse it, zeroed or not.
    std::memset(storage, 0, sizeof storage);
    auto* encoder = reinterpret_cast<tenvik_encoder*>(storage + 1);
    auto* decoder = reinterpret_cast<tenvik_decoder*>(storage + 1);
    EXPECT_EQ(tenvik_encoder_init(encoder), bad);
    EXPECT_EQ(tenvik_decoder_init(decoder), bad);
    for (const unsigned char byte : storage) ASSERT_EQ(byte, 0);
    EXPECT_EQ(tenvik_encode(encoder, &out, &in), bad);
    EXPECT_EQ(tenvik_encode_end(encoder, &out), bad);
    EXPECT_EQ(tenvik_decode(decoder, &out, &in, 1), bad);
    EXPECT_FALSE(tenvik_encoder_ended(encoder));
    EXPECT_FALSE(tenvik_decoder_finished(decoder));
    EXPECT_EQ(tenvik_decoder_stream_end(decoder), TENVIK_STREAM_UNFINISHED);
    EXPECT_EQ(in.pos, 0u);
    EXPECT_EQ(out.pos, 0u);

    EXPECT_EQ(tenvik_encoder_init(nullptr), bad);
    EXPECT_EQ(tenvik_decoder_init(nullptr), bad);
    EXPECT_EQ(tenvik_encode_end(nullptr, &out), bad);
    EXPECT_EQ(tenvik_decode(nullptr, &out, &in, 1), bad);
    EXPECT_FALSE(tenvik_encoder_ended(nullptr));
    EXPECT_FALSE(tenvik_decoder_finished(nullptr));

    // Storage that holds neither a state nor zeros.
    std::memset(storage, 0x5A, sizeof storage);
    encoder = reinterpret_cast<tenvik_encoder*>(storage);
    decoder = reinterpret_cast<tenvik_decoder*>(storage);
    EXPECT_EQ(tenvik_encode(encoder, &out, &in), bad);
    EXPECT_EQ(tenvik_decode(decoder, &out, &in, 1), bad);
    // Aligned storage, as malloc gives, is taken.
    EXPECT_EQ(tenvik_encoder_init(encoder), 0u);
    EXPECT_EQ(tenvik_encode(encoder, &out, &in), 0u);
    EXPECT_STREQ(tenvik_error_name(bad), "coder state is null, misaligned or not initialised");
}

// The C++ classes report what the C calls refuse: a coder object that a
// stray write has overwritten where the calls check it (its mark) throws
// from every call that codes, changing nothing, so that the loops of the
// header end on it instead of waiting for progress that never comes.  Where
// the damage is harmless (16 bytes of FF at byte 8: model cells), the loops
// end too, having coded wrongly.
TEST(LibraryMisuse, DamagedCoderObjectsThrowFromEveryCodingCall) {
    std::uint8_t room[64];
    const tenvik::MutableBytes out(room, sizeof room);
    const auto overwrite = [](auto& object, std::size_t at) {
        static_assert(sizeof object >= 24);
        std::memset(reinterpret_cast<unsigned char*>(&object) + at, 0xFF, 16);
    };

    for (const bool after_some_input : {false, true}) {
        SCOPED_TRACE(after_some_input ? "after some input" : "fresh");
        tenvik::StreamEncoder encoder;
        if (after_some_input) (void)encoder.encode(abc, out);
        overwrite(encoder, 0);
        const tenvik::StreamEncoder before = encoder;
        EXPECT_THROW((void)encoder.encode(abc, out), std::invalid_argument);
        try {
            // The loop of the header, which the exception ends.
            while (!encoder.ended()) (void)encoder.end(out);
            ADD_FAILURE() << "a damaged encoder ended";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "coder state is null, misaligned or not initialised");
        }
        EXPECT_EQ(std::memcmp(&before, &encoder, sizeof encoder), 0);

        tenvik::StreamDecoder decoder;
        if (after_some_input) (void)decoder.decode(abc_packed, false, out);
        overwrite(decoder, 0);
        const tenvik::StreamDecoder dec_before = decoder;
        try {
            while (!decoder.finished()) (void)decoder.decode(abc_packed, true, out);
            ADD_FAILURE() << "a damaged decoder finished";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "coder state is null, misaligned or not initialised");
        }
        EXPECT_EQ(std::memcmp(&dec_before, &decoder, sizeof decoder), 0);
        EXPECT_FALSE(decoder.finished());
        EXPECT_EQ(decoder.stream_end(), std::nullopt);

        // Harmless damage: the same loops come to their end.
        tenvik::StreamEncoder wrong;
        if (after_some_input) (void)wrong.encode(abc, out);
        overwrite(wrong, 8);
        (void)wrong.encode(abc, out);
        for (int calls = 0; !wrong.ended(); ++calls) {
            ASSERT_LT(calls, 100);
            (void)wrong.end(out);
        }
        tenvik::StreamDecoder wrong_decoder;
        if (after_some_input) (void)wrong_decoder.decode(abc_packed, false, out);
        overwrite(wrong_decoder, 8);
        tenvik::ConstBytes rest = abc_packed;
        for (int calls = 0; !wrong_decoder.finished(); ++calls) {
            ASSERT_LT(calls, 100000);
            rest = rest.subspan(wrong_decoder.decode(rest, true, out).consumed);
        }
        EXPECT_TRUE(wrong_decoder.stream_end().has_value());
    }

    // Sound objects never throw on their way to the end.
    tenvik::StreamEncoder encoder;
    Bytes packed;
    tenvik::Progress p = encoder.encode(abc, out);
    packed.insert(packed.end(), room, room + p.produced);
    while (!encoder.ended()) {
        p = encoder.end(out);
        packed.insert(packed.end(), room, room + p.produced);
    }
    EXPECT_EQ(packed, abc_packed);
}

// ---- The end of the data --------------------------------------------------------

// tenvik_encode_end() while coded bytes still wait for room does not yet code
// the end; tenvik_encode() must refuse input all the same.
TEST(LibraryMisuse, NoInputAfterEndEvenWithBytesStillWaiting) {
    tenvik_encoder encoder;
    ASSERT_EQ(tenvik_encoder_init(&encoder), 0u);
    std::uint8_t room[64];
    tenvik_in_buffer in{abc.data(), abc.size(), 0};
    tenvik_out_buffer none{room, 0, 0};
    // Coded until a byte's output is kept back for want of room.
    EXPECT_EQ(tenvik_encode(&encoder, &none, &in), 0u);
    ASSERT_LT(in.pos, abc.size());
    ASSERT_GT(tenvik_encode_end(&encoder, &none), 0u);
    const std::size_t after_end = error_code(TENVIK_ERROR_ENCODE_AFTER_END);
    tenvik_out_buffer out{room, sizeof room, 0};
    const std::size_t taken = in.pos;
    EXPECT_EQ(tenvik_encode(&encoder, &out, &in), after_end);
    EXPECT_EQ(in.pos, taken);
    EXPECT_EQ(out.pos, 0u);
    while (tenvik_encode_end(&encoder, &out) != 0) {
    }
    EXPECT_EQ(tenvik_encode(&encoder, &out, &in), after_end);
    // What came out is the stream of what was taken before the end.
    EXPECT_EQ(Bytes(room, room + out.pos),
              reference_compress(Bytes(abc.begin(), abc.begin() + static_cast<long>(taken))));

    tenvik::StreamEncoder cpp;
    std::uint8_t none_cpp[1];
    (void)cpp.encode(abc, tenvik::MutableBytes(none_cpp, 0));
    (void)cpp.end(tenvik::MutableBytes(none_cpp, 0));
    ASSERT_FALSE(cpp.ended());
    EXPECT_THROW((void)cpp.encode(abc, room), std::logic_error);
}

// The first call that says the input has ended fixes the end, also when it
// has no room and a byte is already decoded ahead: the caller's later calls,
// which give the rest of the input again and say nothing, finish with the
// right bytes and never take a byte beyond that end.
TEST(LibraryMisuse, EndOfInputSaidWithoutRoomIsKept) {
    const Bytes data = {'s', 'a', 'l', 'v', 'a', 'g', 'e', ' ', 'm', 'e'};
    const Bytes stream = reference_compress(data);
    Bytes input = stream;
    input.insert(input.end(), 20, 0xEE);  // beyond the end: never to be taken
    for (const bool cpp : {false, true}) {
        SCOPED_TRACE(cpp ? "C++" : "C");
        tenvik_decoder decoder;
        ASSERT_EQ(tenvik_decoder_init(&decoder), 0u);
        tenvik::StreamDecoder cpp_decoder;
        std::size_t at = 0;
        Bytes restored;
        std::uint8_t room[1];
        // Calls its way to the end as the documented loop does: given
        // `give` bytes (of which `ended` says whether they are the last) and
        // `room_size` bytes of room.
        auto call = [&](std::size_t give, bool ended, std::size_t room_size) {
            if (cpp) {
                const tenvik::Progress p =
                    cpp_decoder.decode(tenvik::ConstBytes(input.data() + at, give), ended,
                                       tenvik::MutableBytes(room, room_size));
                at += p.consumed;
                restored.insert(restored.end(), room, room + p.produced);
                return cpp_decoder.finished();
            }
            tenvik_in_buffer in{input.data() + at, give, 0};
            tenvik_out_buffer out{room, room_size, 0};
            const std::size_t r = tenvik_decode(&decoder, &out, &in, ended ? 1 : 0);
            EXPECT_FALSE(tenvik_is_error(r));
            at += in.pos;
            restored.insert(restored.end(), room, room + out.pos);
            return r == 0;
        };
        // No room: one byte is decoded ahead.
        ASSERT_FALSE(call(1, false, 0));
        // The end, said on a call that has no room either.
        ASSERT_FALSE(call(stream.size() - at, true, 0));
        // The rest again, with room, never saying the end again: the
        // decoder must still know it (the bytes given reach past it).
        bool finished = false;
        for (int calls = 0; !finished && calls < 1000; ++calls)
            finished = call(input.size() - at, false, 1);
        ASSERT_TRUE(finished) << "the decoder forgot the end: " << restored.size() << " of "
                              << data.size() << " bytes restored";
        EXPECT_EQ(restored, data);
        EXPECT_LE(at, stream.size());
    }
}

// ---- Memory ---------------------------------------------------------------------

// The largest block that operator new was asked for while `watching` is set.
std::size_t largest_request = 0;
bool watching = false;

}  // namespace

// Counts, then leaves the allocation to the sized and unsized forms that the
// library provides, so that new and delete stay matched.
void* operator new(std::size_t n) {
    if (watching) largest_request = std::max(largest_request, n);
    return ::operator new(n, std::align_val_t{__STDCPP_DEFAULT_NEW_ALIGNMENT__});
}
void operator delete(void* p) noexcept {
    ::operator delete(p, std::align_val_t{__STDCPP_DEFAULT_NEW_ALIGNMENT__});
}
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p, std::align_val_t{__STDCPP_DEFAULT_NEW_ALIGNMENT__});
}

namespace {

// The bounded decompress() holds no more than max_size bytes for its result,
// whatever sizes its growth passes through: a vector left to grow itself
// would double past the limit.
TEST(LibraryMisuse, BoundedDecompressNeverAllocatesPastItsLimit) {
    const Bytes flood(2000, 0xFF);  // restores to about 160 KB
    const std::size_t full = tenvik::decompress(flood, SIZE_MAX)->data.size();
    ASSERT_GT(full, 100000u);
    for (const std::size_t limit : {full, full - 1, full / 2 + 1, std::size_t{75686},
                                    std::size_t{1000}, std::size_t{65}, std::size_t{1}}) {
        SCOPED_TRACE(limit);
        largest_request = 0;
        watching = true;
        const std::optional<tenvik::Restored> r = tenvik::decompress(flood, limit);
        watching = false;
        EXPECT_EQ(r.has_value(), limit == full);
        EXPECT_LE(largest_request, limit);
    }
}

}  // namespace
