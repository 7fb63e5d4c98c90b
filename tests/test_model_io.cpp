// Binary DES files: exact layouts, round trips, damaged and foreign files,
// refused and failed stores.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "model/io_desff.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Little-endian bytes written out field by field, independent of the store.
struct bytes {
  // Holds what has been written so far; the helpers append to it and return the object itself, so
  // a whole block can be written as one chain in file order.
  std::string s;
  // Takes 64 bits so that sizes, packed words and negative markers can be passed without a cast.
  // The conversion to uint32_t wraps modulo 2^32, so -1 becomes four FF bytes; the lowest byte
  // goes out first.
  bytes& i32(int64_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) s += char(u >> (8 * i));
    return *this;
  }
  // Low byte first: 1000 (0x03E8) is written as E8 03. Bits above the sixteenth are dropped.
  bytes& u16(unsigned v) {
    s += char(v), s += char(v >> 8);
    return *this;
  }
  // The view carries its length, so zero bytes inside a piece survive, provided the caller built
  // the piece with an explicit length.
  bytes& raw(std::string_view t) {
    s += t;
    return *this;
  }
};

// 41 bytes: 29 of text, char(26) as the end of the text, 7 of signature and 4 of byte-order mark.
// The mark contains a zero byte, so it needs the explicit length 4; without it the string would
// stop after AA and every offset below would be wrong.
const std::string HEAD = std::string("VEXRealX DES file version 1.0") + char(26) + "Z8^0L;1" +
                         std::string("\x55\xAA\x00\xFF", 4);
// The closing record takes 16 bytes: type -1, length 8 and two zero words. Its length counts just
// those two words, unlike the numbered blocks, whose stored length includes the length field
// itself.
const std::string TRAILER = bytes().i32(-1).i32(8).i32(0).i32(0).s;

// Fixture for tests that touch files. It collects what the reader and writer report, so a test can
// compare the exact text or require silence with an empty string. The text accumulates over calls,
// so tests that provoke several messages clear it in between.
class model_io : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    // The sink captures this, so it must not outlive the fixture object; TearDown removes it
    // before anything else.
    set_io_message_sink([this](std::string_view t) { messages += t; });
  }
  void TearDown() override {
    set_io_message_sink(nullptr);
    user_dir_test::TearDown();
  }
  // Gives the path without an extension, since the store and load functions add .TDS, .ADS or .DAT
  // themselves. Checks on the files themselves use the full name.
  std::string base(const std::string& name) const { return path(name); }
  std::string messages;
};

// Eight states: 0 -5-> 7 and 0 -tick-> 1, 3 -2-> 0; marked 1 and 7; state 2
// marked and vocal 10; forcible [1, 3]; every state with an origin; timers on
// states 0 and 3.
des sample_tds() {
  // Each triple is source, event, target. The two transitions of state 0 are listed with event 5
  // before event 0, while the stored order is by event, so the expected bytes show event 0 first.
  des d = make_des(8, {{0, 5, 7}, {0, 0, 1}, {3, 2, 0}}, {1, 2, 7});
  set_vocal_output(d.states[2], 10);
  d.forcible = {1, 3};
  // State 0 must have an origin and timers, because it decides whether those blocks are written at
  // all. The layout and damage tests rely on all four blocks being present.
  for (int s = 0; s < 8; ++s) d.states[size_t(s)].atg_origin = {100 + s};
  d.states[0].timers = {{1, 4}, {2, 1000}};
  d.states[3].timers = {{5, 0}};
  return d;
}

// A ring of three states with one time bound per event. Each bound is written as four 16-bit
// numbers in the order given here.
des sample_ads() {
  des d = make_des(3, {{0, 1, 1}, {1, 2, 2}, {2, 3, 0}}, {0});
  d.bounds = {{1, 0, 1000, 1}, {2, 2, 5, 0}, {3, 1, 1, 0}};
  return d;
}

TEST(des_model, sorted_transition_lists) {
  std::vector<des_tran> v;
  EXPECT_TRUE(tran_insert(v, {3, 2}));
  EXPECT_TRUE(tran_insert(v, {1, 2}));
  EXPECT_TRUE(tran_insert(v, {-1, 2}));
  EXPECT_TRUE(tran_insert(v, {9, 0}));
  // An equal pair of target and event is refused, and the return value tells the caller that the
  // list did not change. Lists therefore stay free of duplicates when built this way.
  EXPECT_FALSE(tran_insert(v, {1, 2}));
  // Event first (unsigned), then target (signed).
  EXPECT_EQ(v, (std::vector<des_tran>{{9, 0}, {-1, 2}, {1, 2}, {3, 2}}));
  EXPECT_TRUE(tran_delete(v, {-1, 2}));
  EXPECT_FALSE(tran_delete(v, {-1, 2}));
  EXPECT_EQ(v.size(), 3u);

  des d;
  // Adding a transition from state 4 to an empty DES grows the state array to 5; the states in
  // between come out as default states.
  add_tran(d, 4, 1, 0);
  ASSERT_EQ(state_count(d), 5);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(d.states[size_t(s)], des_state{});
  EXPECT_FALSE(is_nondeterministic(d));
  // A second target for the same event from the same state is what makes the DES nondeterministic.
  // The two entries differ in target, so both are kept.
  add_tran(d, 4, 1, 2);
  EXPECT_TRUE(is_nondeterministic(d));
}

TEST(des_model, flags_keep_their_bits) {
  des_state s;
  s.flags = REACH_BIT | COREACH_BIT;
  set_marked(s, true);
  set_vocal_output(s, 10);
  // The marker is bit 0 and the vocal output starts at bit 3: 10 * 8 + 1 = 81. Setting either one
  // must leave the reach bits as they were.
  EXPECT_EQ(s.flags, 81 | REACH_BIT | COREACH_BIT);
  EXPECT_EQ(vocal_output(s), 10);
  // A negative output has to come back negative, so reading it must extend the sign of the bits
  // above the lower three.
  set_vocal_output(s, -3);
  EXPECT_EQ(vocal_output(s), -3);
  EXPECT_TRUE(is_marked(s));
  set_vocal_output(s, 0);
  set_marked(s, false);
  EXPECT_EQ(s.flags, REACH_BIT | COREACH_BIT);
}

TEST_F(model_io, tds_layout_byte_by_byte) {
  des d = sample_tds();
  EXPECT_EQ(d.states[2].flags, 81);
  // The length 68 counts everything after the type word, its own 4 bytes included. A transition
  // word is event << 22 | target: event 5 to state 7 is 0x01400007, written 07 00 40 01, and event
  // 2 to state 0 is 0x00800000. States without transitions have no entry, and each of the three
  // lists ends with -1.
  std::string block0 = bytes()
                           .i32(0).i32(68).i32(8).i32(0)
                           .i32(1).i32(2).i32(7).i32(-1)
                           .i32(0).u16(2).i32(0x00000001).raw(std::string("\x07\x00\x40\x01", 4))
                           .i32(3).u16(1).i32(0x00800000)
                           .i32(-1)
                           .i32(2).i32(10)
                           .i32(-1).s;
  std::string block1 = bytes().i32(1).i32(16).i32(2).u16(1).u16(3).i32(-1).s;
  ASSERT_EQ(block1.size(), 20u);
  // The origin block holds one number per state in state order, so it needs no state numbers. Its
  // length is 4 + 4 + 8 * 4 + 4 = 44.
  bytes b3;
  b3.i32(3).i32(44).i32(8);
  for (int s = 0; s < 8; ++s) b3.i32(100 + s);
  b3.i32(-1);
  // The count here is the number of states, 8, although just states 0 and 3 are listed. Each entry
  // is the state, its number of timers and then two 16-bit values per timer; -1 ends the list.
  std::string block4 = bytes()
                           .i32(4).i32(36).i32(8)
                           .i32(0).u16(2).u16(1).u16(4).u16(2).u16(1000)
                           .i32(3).u16(1).u16(5).u16(0)
                           .i32(-1).s;
  std::string want = HEAD + block0 + block1 + b3.s + block4 + TRAILER;

  EXPECT_EQ(tds_bytes(d), want);
  EXPECT_EQ(store_tds(base("G"), d), int64_t(want.size()));
  EXPECT_EQ(read_file("G.TDS"), want);
  EXPECT_EQ(messages, "");

  des back;
  ASSERT_TRUE(load_tds(base("G"), 0, back));
  EXPECT_EQ(back, d);
}

TEST_F(model_io, ads_layout_byte_by_byte) {
  des d = sample_ads();
  // Block 0 has the same form as in a TDS: 4 + 8 + 8 + 3 * 10 + 8 = 58 bytes. The bounds follow in
  // block 2, whose length is 4 + 4 + 3 * 8 + 4 = 36.
  std::string want = HEAD +
                     bytes()
                         .i32(0).i32(58).i32(3).i32(0)
                         .i32(0).i32(-1)
                         .i32(0).u16(1).i32(1 << 22 | 1)
                         .i32(1).u16(1).i32(2 << 22 | 2)
                         .i32(2).u16(1).i32(3 << 22 | 0)
                         .i32(-1).i32(-1)
                         .i32(2).i32(36).i32(3)
                         .u16(1).u16(0).u16(1000).u16(1)
                         .u16(2).u16(2).u16(5).u16(0)
                         .u16(3).u16(1).u16(1).u16(0)
                         .i32(-1).s +
                     TRAILER;
  EXPECT_EQ(ads_bytes(d), want);
  EXPECT_EQ(store_ads(base("A"), d), int64_t(want.size()));
  EXPECT_EQ(read_file("A.ADS"), want);
  des back;
  ASSERT_TRUE(load_ads(base("A"), 0, back));
  EXPECT_EQ(back, d);
}

TEST_F(model_io, smallest_files) {
  des one;
  one.states.resize(1);
  // With nothing to list, block 0 is still 28 bytes: type, length, state count, kind and the three
  // -1 words that end the marker, transition and vocal lists. With 41 bytes of header and 16 of
  // trailer that makes 85.
  std::string want = HEAD + bytes().i32(0).i32(24).i32(1).i32(0).i32(-1).i32(-1).i32(-1).s + TRAILER;
  ASSERT_EQ(want.size(), 85u);
  EXPECT_EQ(store_tds(base("ONE"), one), 85);
  EXPECT_EQ(read_file("ONE.TDS"), want);

  // An ADS always carries its time-bound block, also when empty.
  std::string ads = HEAD + bytes().i32(0).i32(24).i32(1).i32(0).i32(-1).i32(-1).i32(-1).s +
                    bytes().i32(2).i32(12).i32(0).i32(-1).s + TRAILER;
  EXPECT_EQ(ads_bytes(one), ads);
  write_file("E.ADS", ads);
  des back;
  ASSERT_TRUE(load_ads(base("E"), 0, back));
  EXPECT_EQ(back, one);

  // Zero states store and load too.
  des none;
  EXPECT_GT(store_tds(base("NONE"), none), 0);
  ASSERT_TRUE(load_tds(base("NONE"), 0, back));
  EXPECT_EQ(back, none);
}

TEST_F(model_io, optional_blocks_follow_state_zero) {
  // Origins and timers are written only when state 0 has them; the timers of
  // other states are then not kept.
  des d = sample_tds();
  // States 1 to 7 keep their origins and state 3 keeps its timers in memory, yet neither block is
  // written once state 0 has none.
  d.states[0].atg_origin.clear();
  d.states[0].timers.clear();
  d.forcible.clear();
  des back;
  ASSERT_GT(store_tds(base("T"), d), 0);
  ASSERT_TRUE(load_tds(base("T"), 0, back));
  for (const des_state& s : back.states) {
    EXPECT_TRUE(s.atg_origin.empty());
    EXPECT_TRUE(s.timers.empty());
  }
  EXPECT_TRUE(back.forcible.empty());
  // The 72 bytes are block 0 alone, which shows that the empty forcible list gets no block either.
  EXPECT_EQ(read_file("T.TDS").size(), HEAD.size() + 72 + TRAILER.size());

  // A state without an origin beside a state 0 with one: written as -1,
  // loaded back as none.
  d = sample_tds();
  d.states[4].atg_origin.clear();
  ASSERT_GT(store_tds(base("O"), d), 0);
  ASSERT_TRUE(load_tds(base("O"), 0, back));
  EXPECT_EQ(back, d);
}

TEST_F(model_io, store_load_store_is_byte_identical) {
  struct kind_case {
    const char* name;
    des d;
    bool ads;
    const char* file;
  };
  des dat = sample_tds();
  dat.kind = -1;
  dat.forcible.clear();
  std::vector<kind_case> cases = {
      {"T1", sample_tds(), false, "T1.TDS"},
      {"A1", sample_ads(), true, "A1.ADS"},
      {"D1", dat, false, "D1.DAT"},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.ads ? store_ads(base(c.name), c.d) : store_tds(base(c.name), c.d), 0);
    std::string first = read_file(c.file);
    // The second store overwrites this same file, so its first content has to be kept for the
    // comparison. The check also stops two missing files from passing as equal.
    ASSERT_FALSE(first.empty());
    des back;
    // The kind selects the file to open: -1 stands for .DAT, so the loader must be asked with the
    // same kind the DES was stored with.
    int32_t kind = c.d.kind;
    ASSERT_TRUE(c.ads ? load_ads(base(c.name), kind, back) : load_tds(base(c.name), kind, back));
    EXPECT_EQ(back.kind, c.d.kind);
    ASSERT_GT(c.ads ? store_ads(base(c.name), back) : store_tds(base(c.name), back), 0);
    EXPECT_EQ(read_file(c.file), first);
  }
  EXPECT_FALSE(exists("D1.TDS"));
  EXPECT_FALSE(exists("D1.dat"));
}

TEST_F(model_io, variant_header_loads_alike) {
  // The reduction engine's writer: shorter header text, an entry for every
  // state, empty vocal section, no further blocks.
  std::string variant = std::string("BRIX DES file. Version 1.0") + char(26) + "Z8^0L;1" +
                        std::string("\x55\xAA\x00\xFF", 4) +
                        bytes()
                            .i32(0).i32(50).i32(3).i32(0)
                            .i32(2).i32(-1)
                            .i32(0).u16(1).i32(1 << 22 | 1)
                            .i32(1).u16(0)
                            .i32(2).u16(1).i32(2 << 22 | 0)
                            .i32(-1).i32(-1).s +
                        TRAILER;
  // The signature starts at 27 here and at 30 in HEAD, so the loader has to look for the char(26)
  // that ends the text and cannot use a fixed offset. This writer's length, 50, also leaves out
  // the 4 bytes of the length field, and the file must load all the same.
  ASSERT_EQ(variant.find("Z8^0L;1"), 27u);
  write_file("V.TDS", variant);
  des back;
  ASSERT_TRUE(load_tds(base("V"), 0, back));
  EXPECT_EQ(back, make_des(3, {{0, 1, 1}, {2, 2, 0}}, {2}));
  EXPECT_EQ(messages, "");
}

TEST_F(model_io, list_entries_are_put_in_order_once) {
  // Two equal transitions load as one; entries out of order are sorted, as
  // are the forcible events.
  std::string f = HEAD +
                  bytes()
                      .i32(0).i32(0).i32(2).i32(0)
                      .i32(-1)
                      .i32(0).u16(4).i32(3 << 22 | 1).i32(1 << 22 | 1).i32(3 << 22 | 1).i32(1 << 22 | 0)
                      .i32(-1).i32(-1)
                      .i32(1).i32(0).i32(3).u16(5).u16(1).u16(5).i32(-1).s +
                  TRAILER;
  // Both length fields are 0, so this also holds the loader to reading by counts and end marks and
  // not by the stored length. The four words reduce to three transitions, ordered by event and
  // then target.
  write_file("DUP.TDS", f);
  des back;
  ASSERT_TRUE(load_tds(base("DUP"), 0, back));
  EXPECT_EQ(back.states[0].trans, (std::vector<des_tran>{{0, 1}, {1, 1}, {1, 3}}));
  EXPECT_EQ(back.forcible, (std::vector<uint16_t>{1, 5}));
}

TEST_F(model_io, dat_uses_upper_case_extension) {
  des d = make_des(2, {{0, 1, 1}});
  d.kind = -1;
  EXPECT_GT(store_tds(base("C"), d), 0);
  EXPECT_TRUE(exists("C.DAT"));
  des back;
  ASSERT_TRUE(load_tds(base("C"), -1, back));
  EXPECT_EQ(back.kind, -1);
  // kind -1 asks for the .DAT file even when the TDS of that name exists.
  d.kind = 0;
  EXPECT_GT(store_tds(base("C"), d), 0);
  ASSERT_TRUE(load_tds(base("C"), -1, back));
  EXPECT_EQ(back.kind, -1);
}

TEST_F(model_io, missing_file) {
  // Starts out filled, so that the comparison with an empty DES proves that a failed load clears
  // its output.
  des out = sample_tds();
  EXPECT_FALSE(load_tds(base("NOPE"), 0, out));
  EXPECT_EQ(messages, "Could not open file: " + path("NOPE.TDS") + "\n");
  EXPECT_EQ(out, des{});
  messages.clear();
  // A directory with the right name can exist and still not be a readable file; it gets the same
  // message as a missing one.
  fs::create_directory(path("DIR.ADS"));
  EXPECT_FALSE(load_ads(base("DIR"), 0, out));
  EXPECT_EQ(messages, "Could not open file: " + path("DIR.ADS") + "\n");
}

// Offsets in the sample TDS file.
constexpr size_t B0 = 41;           // block 0 type
// The state count follows the type and length words of block 0. These offsets hold for
// sample_tds() as it stands: a change to its markers, transitions or vocal states moves the ones
// behind it.
constexpr size_t N_AT = B0 + 8;     // state count
constexpr size_t KIND_AT = B0 + 12;
constexpr size_t MARK_AT = B0 + 16;  // first marker state
// Skips three marker states and the -1 that ends them, 4 * 4 bytes.
constexpr size_t TRAN_AT = MARK_AT + 16;  // state number of the first entry
// Skips the entry's 4-byte state number and its 2-byte transition count.
constexpr size_t WORD_AT = TRAN_AT + 6;   // its first transition word
// Counted from the end of the block: 72 less the 8-byte vocal entry and the 4-byte end mark is 60.
constexpr size_t VOCAL_AT = B0 + 60;      // the vocal state (block 0 is 72 bytes)

// Overwrites four bytes in a copy of the file, so the size and the offsets after it stay valid and
// the same original can serve for every case.
std::string put32(std::string f, size_t at, int64_t v) {
  std::string b = bytes().i32(v).s;
  f.replace(at, 4, b);
  return f;
}

// A refusal says in plain words what is wrong with the named file, then
// gives the technical detail.
std::string refusal(const std::string& file, const std::string& detail) {
  // rfind(x, 0) == 0 tests whether the detail begins with x. A detail that matches none of the
  // three prefixes falls through to the general sentence.
  const char* plain = detail.rfind("TDS file reading: signature", 0) == 0
                          ? "it is not a DES file of this workbench."
                      : detail.rfind("TDS file reading: endian", 0) == 0
                          ? "it was written with another byte order."
                      : detail.rfind("io_desff:", 0) == 0 ? "the file ends too early (it was cut short)."
                                                          : "the file is damaged.";
  return file + " cannot be read: " + plain + "\n" + detail;
}

TEST_F(model_io, damaged_tds_files_are_refused) {
  const std::string good = tds_bytes(sample_tds());
  // Start of each later block: block 0 takes 72 bytes, the forcible block 20 and the origin block
  // 48. The trailer is the last 16 bytes, which the next line confirms.
  const size_t B1 = B0 + 72, B3 = B1 + 20, B4 = B3 + 48, TR = good.size() - 16;
  ASSERT_EQ(good.substr(TR), TRAILER);
  const std::string damaged = "TDS file reading: file is damaged (";
  // The figures are items, not bytes, and a partly present item does not count. A cut 2 bytes into
  // the first of two transition words therefore reads as 0 of 2.
  auto read_err = [](int pos, int got, int want) {
    return "io_desff: " + std::to_string(pos) + ": a reading error has occurred, only " +
           std::to_string(got) + " counts are readed for a request of " + std::to_string(want) +
           " counts\n";
  };
  struct damage_case {
    const char* what;
    std::string file;
    std::string message;
  };
  std::string sig = good;
  // The signature fills bytes 30 to 36, so this alters it while the text before it and the
  // byte-order mark after it stay intact.
  sig[33] = 'x';
  // Several values sit right at a limit. 2097153 is one state more than allowed; target 8 is one
  // past the last of eight states; 0x3FFFFF sets all 22 target bits, which reads as -1; count
  // bytes 00 80 give -32768 and FF 7F give 32767, the largest count. With 32767 the expected
  // figure is the whole words left in the file, 158 / 4 = 39.
  std::vector<damage_case> cases = {
      {"empty file", "", "TDS file reading: signature is different (abort)"},
      {"no header end", good.substr(0, 29), "TDS file reading: signature is different (abort)"},
      {"signature", sig, "TDS file reading: signature is different (abort)"},
      {"cut in signature", good.substr(0, 33), read_err(1, 3, 7)},
      {"endian", put32(good, 37, 0x55AA00FF), "TDS file reading: endian is incorrect (abort)"},
      {"not block 0", put32(good, B0, 1), damaged + "first block is not block 0)"},
      {"negative n", put32(good, N_AT, -1), damaged + "state count -1 out of range)"},
      {"absurd n", put32(good, N_AT, 2097153), damaged + "state count 2097153 out of range)"},
      {"kind", put32(good, KIND_AT, 7), damaged + "file kind 7 unknown)"},
      {"marker", put32(good, MARK_AT, 8), damaged + "marker state 8 out of range)"},
      {"transition state", put32(good, TRAN_AT, -5), damaged + "transition state -5 out of range)"},
      {"target", put32(good, WORD_AT, 8), damaged + "state 0 has target 8 out of range)"},
      {"negative target", put32(good, WORD_AT, 0x3FFFFF), damaged + "state 0 has target -1 out of range)"},
      {"negative count", good.substr(0, TRAN_AT + 4) + std::string("\x00\x80", 2) + good.substr(TRAN_AT + 6),
       damaged + "state 0 has transition count -32768)"},
      {"count beyond file", good.substr(0, TRAN_AT + 4) + std::string("\xff\x7f", 2) + good.substr(TRAN_AT + 6),
       read_err(9, int((good.size() - WORD_AT) / 4), 32767)},
      {"vocal state", put32(good, VOCAL_AT, 9), damaged + "vocal state 9 out of range)"},
      {"vocal output", put32(good, VOCAL_AT + 4, 5000), damaged + "state 2 has vocal output 5000)"},
      {"forcible count", put32(good, B1 + 8, 0x7FFFFFFF), read_err(15, int((TR + 16 - B1 - 12) / 2), 0x7FFFFFFF)},
      {"forcible end", put32(good, B1 + 16, 0), damaged + "no end of forcible list)"},
      {"origin count", put32(good, B3 + 8, 7), damaged + "origin count 7 is not the state count)"},
      {"timer state", put32(good, B4 + 12, 8), damaged + "timer state 8 out of range)"},
      {"unknown block", put32(good, B3, 9), damaged + "unexpected block 9)"},
      {"ads block in tds", put32(good, B3, 2), damaged + "unexpected block 2)"},
      {"bad trailer", put32(good, TR + 4, 9), damaged + "bad trailer)"},
      {"trailer missing", good.substr(0, TR), damaged + "trailer missing)"},
      {"cut in trailer", good.substr(0, TR + 8), read_err(27, 1, 3)},
      {"cut in block 0", good.substr(0, WORD_AT + 2), read_err(9, 0, 2)},
      {"cut in header of block 0", good.substr(0, B0 + 4), read_err(3, 1, 2)},
      {"cut in timers", good.substr(0, B4 + 20), read_err(23, 0, 2)},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("BAD.TDS", c.file);
    messages.clear();
    des out = sample_tds();
    EXPECT_FALSE(load_tds(base("BAD"), 0, out));
    EXPECT_EQ(messages, refusal("BAD.TDS", c.message));
    EXPECT_EQ(out, des{});
    // The loader into the flat view refuses with the same words.
    messages.clear();
    // Filled beforehand for the same reason as the DES above: a refusal must leave zero states
    // behind.
    flat_graph flat = to_flat(sample_tds());
    EXPECT_FALSE(load_tds(base("BAD"), 0, flat));
    EXPECT_EQ(messages, refusal("BAD.TDS", c.message));
    EXPECT_EQ(flat.states(), 0);
  }
}

TEST_F(model_io, any_damage_is_refused_or_loads_a_sound_des) {
  // Every cut and every overwritten byte of both kinds of file: the loader
  // either refuses with a message or gives a DES whose numbers are in range.
  auto sound = [](const des& d) {
    for (const des_state& s : d.states) {
      // A target outside the state array would make later code index past its end. The order
      // matters too, since insertion and lookup rest on sorted lists.
      for (const des_tran& t : s.trans)
        if (t.target < 0 || t.target >= state_count(d)) return false;
      if (!std::is_sorted(s.trans.begin(), s.trans.end())) return false;
    }
    return std::is_sorted(d.forcible.begin(), d.forcible.end());
  };
  for (bool ads : {false, true}) {
    const std::string good = ads ? ads_bytes(sample_ads()) : tds_bytes(sample_tds());
    const char* file = ads ? "F.ADS" : "F.TDS";
    std::vector<std::string> variants;
    // Stops one short of the full size, so every variant here has lost at least its last byte.
    for (size_t cut = 0; cut < good.size(); ++cut) variants.push_back(good.substr(0, cut));
    for (size_t at = 0; at < good.size(); ++at)
      for (char v : {'\x00', '\x80', '\xff'}) {
        // Some variants still load: a changed byte of the header text is skipped, and where the
        // byte already had the value the file is unchanged. That is why either outcome is
        // accepted, each with its own checks.
        std::string f = good;
        f[at] = v;
        variants.push_back(f);
      }
    for (const std::string& f : variants) {
      write_file(file, f);
      messages.clear();
      des out;
      bool ok = ads ? load_ads(base("F"), 0, out) : load_tds(base("F"), 0, out);
      if (ok) {
        EXPECT_TRUE(sound(out));
        EXPECT_EQ(messages, "");
      } else {
        EXPECT_NE(messages, "");
        EXPECT_EQ(out, des{});
      }
    }
  }
}

TEST_F(model_io, damaged_ads_files_are_refused) {
  const std::string good = ads_bytes(sample_ads());
  // Block 2 is its 4-byte type plus the 36 bytes its length gives, directly before the 16-byte
  // trailer. The assertion below catches a sample whose size has changed.
  const size_t B2 = good.size() - 16 - 40;
  ASSERT_EQ(good.substr(B2, 4), bytes().i32(2).s);
  struct damage_case {
    const char* what;
    std::string file;
    std::string message;
  };
  const std::string damaged = "TDS file reading: file is damaged (";
  // A bound count out of range is refused by its value, before any bounds are read, so the message
  // names the count and not a short read. The end mark of the list lies at B2 + 36, behind three
  // 4-byte words and three bounds of 8 bytes.
  std::vector<damage_case> cases = {
      {"bound count", put32(good, B2 + 8, 70000), damaged + "time bound count 70000)"},
      {"negative bound count", put32(good, B2 + 8, -2), damaged + "time bound count -2)"},
      {"tds block in ads", put32(good, B2, 1), damaged + "unexpected block 1)"},
      {"no end of bounds", put32(good, B2 + 36, 0), damaged + "no end of time bound list)"},
      {"trailer missing", good.substr(0, good.size() - 16), damaged + "trailer missing)"},
      {"block 2 missing", good.substr(0, B2), damaged + "trailer missing)"},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("BAD.ADS", c.file);
    messages.clear();
    des out = sample_ads();
    EXPECT_FALSE(load_ads(base("BAD"), 0, out));
    EXPECT_EQ(messages, refusal("BAD.ADS", c.message));
    EXPECT_EQ(out, des{});
  }
}

TEST_F(model_io, large_store_matches_its_bytes) {
  // Block 0 far beyond the store's buffer: its length is patched after the
  // header has gone to the file.
  des d;
  d.states.resize(30000);
  for (int32_t s = 0; s < 30000; ++s)
    for (int k = 0; k < 10; ++k) d.states[size_t(s)].trans.push_back({(s * 7 + k) % 30000, uint16_t(2 * k + 1)});
  set_marked(d.states[29999], true);
  const std::string b = tds_bytes(d);
  // Header 41, type 4, then 24 for length, state count, kind and three end marks, 4 for the single
  // marked state, 46 per state (4 + 2 + 10 * 4) and 16 for the trailer: 1380089 bytes.
  ASSERT_EQ(b.size(), 41 + 4 + 24 + 4 + 30000 * 46 + 16u);
  // Offset 45 is the length field of block 0, right after the header and the type word. The value
  // leaves out the header, the type and the trailer: 1380028.
  EXPECT_EQ(b.substr(45, 4), bytes().i32(int64_t(b.size() - 41 - 4 - 16)).s);
  EXPECT_EQ(store_tds(base("L"), d), int64_t(b.size()));
  EXPECT_EQ(read_file("L.TDS"), b);
  des back;
  ASSERT_TRUE(load_tds(base("L"), 0, back));
  EXPECT_EQ(back, d);
}

TEST_F(model_io, files_larger_than_the_read_buffer) {
  // The loader reads through a buffer of about a megabyte: a header text, a
  // full transition record and the origin block each run across its end at
  // some offset, listed states out of order and twice among them.
  des d;
  d.states.resize(40000);
  // Eight full records of 6 + 4 * 32767 = 131074 bytes come to 1048592, just over a megabyte by
  // themselves. The last one belongs to the highest state.
  for (int32_t s : {3, 9, 100, 200, 300, 400, 500, 39999})
    for (int k = 0; k < MAX_STATE_TRANS; ++k)
      d.states[size_t(s)].trans.push_back({k % 40000, uint16_t(k / 40000 * 2 + (k % 3 == 0))});
  // The loop above mixes events 0 and 1 as k grows, so the lists are not yet in event order. The
  // loader returns sorted lists, and the comparison would fail without this.
  for (auto& st : d.states) std::sort(st.trans.begin(), st.trans.end());
  for (int32_t s = 0; s < 40000; s += 7) d.states[size_t(s)].atg_origin = {s};
  // An origin of -2 must survive as a real value; -1 is the one that stands for no origin. The
  // states left without an origin test that case in the same file.
  for (int32_t s = 1; s < 40000; s += 7) d.states[size_t(s)].atg_origin = {-2};
  for (int32_t s = 0; s < 40000; s += 13) set_marked(d.states[size_t(s)], true);
  const std::string b = tds_bytes(d);
  ASSERT_GT(b.size(), 1u << 20);
  // The padding goes before the header text, which the loader skips up to char(26). With 1048576 -
  // 41 the header ends exactly at the first megabyte, and with 1048576 + 5 it lies wholly behind
  // it.
  for (size_t pad : {0, 1, 3, 400000, 1048576 - 41, 1048576 + 5}) {
    SCOPED_TRACE(pad);
    write_file("BIG.TDS", std::string(pad, 'x') + b);
    des back;
    messages.clear();
    ASSERT_TRUE(load_tds(base("BIG"), 0, back));
    EXPECT_EQ(back, d);
    EXPECT_EQ(messages, "");
  }
  // State 9's record given again and before state 3's: its words are merged
  // in order, the duplicates dropped.
  const size_t rec9 = b.find(bytes().i32(9).u16(MAX_STATE_TRANS).s);
  const size_t rec3 = b.find(bytes().i32(3).u16(MAX_STATE_TRANS).s);
  const size_t rec_size = 6 + 4 * size_t(MAX_STATE_TRANS);
  // State 9's record now stands before state 3's and again in its old place. The length of block 0
  // is left as it was although the block grew by 131074 bytes.
  std::string moved = b.substr(0, rec3) + b.substr(rec9, rec_size) + b.substr(rec3);
  write_file("MOVED.TDS", moved);
  des back;
  ASSERT_TRUE(load_tds(base("MOVED"), 0, back));
  EXPECT_EQ(back, d);
  // A count beyond the end of a large file names what is left of it.
  std::string cut = b.substr(0, rec9 + 4) + bytes().u16(MAX_STATE_TRANS).s + b.substr(rec9 + 6, 1000);
  write_file("CUT.TDS", cut);
  messages.clear();
  EXPECT_FALSE(load_tds(base("CUT"), 0, back));
  EXPECT_EQ(messages, refusal("CUT.TDS", "io_desff: 9: a reading error has occurred, only 250 counts are readed for a request of 32767 counts\n"));
}

TEST_F(model_io, store_refuses_what_the_format_cannot_hold) {
  write_file("BIG.TDS", "old");
  des wide = make_des(40, {});
  // Spreads the transitions over 40 targets and events 0 to 819, so that no two are equal and
  // every event fits its field. The number of transitions is then the one limit exceeded.
  for (int i = 0; i < 32768; ++i) wide.states[0].trans.push_back({i % 40, uint16_t(i / 40)});
  std::sort(wide.states[0].trans.begin(), wide.states[0].trans.end());
  EXPECT_EQ(store_tds(base("BIG"), wide), 0);
  EXPECT_EQ(messages, "Could not store file: " + path("BIG.TDS") +
                          " (state 0 has 32768 transitions, at most 32767)\n");
  EXPECT_EQ(tds_bytes(wide), "");
  // One fewer gives 32767, the largest count allowed, which must still be stored.
  wide.states[0].trans.pop_back();
  EXPECT_GT(store_tds(base("OK"), wide), 0);

  messages.clear();
  // The event has the upper 10 bits of the word, so 1023 is the highest that fits.
  des event = make_des(1, {{0, 1024, 0}});
  EXPECT_EQ(store_ads(base("BIG"), event), 0);
  EXPECT_EQ(messages, "Could not store file: " + path("BIG.ADS") + " (state 0 has event 1024, at most 1023)\n");

  // Found halfway through the transitions: the old file stays as it was.
  messages.clear();
  // State 0 is valid and the bad target comes later, at state 2. The target field is signed, so
  // its highest value is 2097151, and 3000000 is too large even though it would fit 22 unsigned
  // bits.
  des late = make_des(3, {{0, 1, 1}, {2, 1, 3000000}});
  EXPECT_EQ(store_tds(base("BIG"), late), 0);
  EXPECT_EQ(messages, "Could not store file: " + path("BIG.TDS") +
                          " (state 2 has target 3000000 beyond the 22-bit field)\n");
  EXPECT_EQ(read_file("BIG.TDS"), "old");

  messages.clear();
  des tall;
  tall.states.resize(size_t(MAX_STATES) + 1);
  EXPECT_EQ(store_tds(base("BIG"), tall), 0);
  EXPECT_EQ(messages, "Could not store file: " + path("BIG.TDS") + " (2097153 states, at most 2097152)\n");
  EXPECT_EQ(read_file("BIG.TDS"), "old");
  EXPECT_FALSE(exists("BIG.ADS"));
  // No scratch files stay behind.
  auto entries = std::distance(fs::directory_iterator(root_ / "user"), fs::directory_iterator());
  EXPECT_EQ(entries, 2);  // BIG.TDS and OK.TDS
}

TEST_F(model_io, failed_store_keeps_the_old_file) {
  // The target is a directory: nothing replaces it, and no scratch file stays.
  fs::create_directory(path("D.TDS"));
  EXPECT_EQ(store_tds(base("D"), sample_tds()), 0);
  EXPECT_EQ(messages, "Could not create file: " + path("D.TDS") + "\n");
  EXPECT_TRUE(fs::is_directory(path("D.TDS")));

  // A missing directory.
  messages.clear();
  EXPECT_EQ(store_ads(base("NO/X"), sample_ads()), 0);
  EXPECT_EQ(messages, "Could not create file: " + path("NO/X.ADS") + "\n");

  // A directory that cannot be written (only when permissions are enforced).
  fs::create_directory(path("RO"));
  write_file("RO/K.TDS", "old");
  chmod(path("RO").c_str(), 0555);
  // A user who is not bound by permissions can write here anyway, and the store would then
  // succeed, so the checks run just when access is really denied.
  if (access(path("RO").c_str(), W_OK) != 0) {
    messages.clear();
    EXPECT_EQ(store_tds(base("RO/K"), sample_tds()), 0);
    EXPECT_EQ(messages, "Could not create file: " + path("RO/K.TDS") + "\n");
    EXPECT_EQ(read_file("RO/K.TDS"), "old");
  }
  // Removing K.TDS needs write permission on its directory, so the permission is given back before
  // the test ends.
  chmod(path("RO").c_str(), 0755);

  auto entries = std::distance(fs::directory_iterator(root_ / "user"), fs::directory_iterator());
  EXPECT_EQ(entries, 2);  // D.TDS and RO
}

TEST_F(model_io, import_untimed_des) {
  // Vocal outputs are 2 bytes here; nothing after the vocal section is read.
  std::string f = std::string("any header") + char(26) + "Z8^0L;1" + std::string("\x55\xAA\x00\xFF", 4) +
                  bytes()
                      .i32(0).i32(0).i32(3).i32(0)
                      .i32(1).i32(-1)
                      .i32(0).u16(2).i32(2 << 22 | 2).i32(1 << 22 | 1)
                      .i32(-1)
                      .i32(2).u16(12)
                      .i32(-1).s;
  write_file("U.DES", f);
  des out;
  // Needs neither a trailer nor a correct block length: the length field in this file is 0 and the
  // data stop at the end mark of the vocal list.
  ASSERT_TRUE(import_des(base("U"), 0, out));
  des want = make_des(3, {{0, 1, 1}, {0, 2, 2}}, {1});
  set_vocal_output(want.states[2], 12);
  EXPECT_EQ(out, want);

  // Missing or damaged: refused without a message.
  EXPECT_FALSE(import_des(base("NONE"), 0, out));
  // 11 bytes of text with its end mark, 7 of signature and 4 of byte-order mark put block 0 at 22,
  // and the first marker state is 16 further on, at 38.
  write_file("B.DES", put32(f, 38, 99));  // marker state 99
  EXPECT_FALSE(import_des(base("B"), 0, out));
  // Leaves one byte of the final -1, so the vocal list has no complete end mark.
  write_file("C.DES", f.substr(0, f.size() - 3));
  EXPECT_FALSE(import_des(base("C"), 0, out));
  // The successful import above had filled this DES, so finding it empty shows that a refused
  // import clears it.
  EXPECT_EQ(out, des{});
  EXPECT_EQ(messages, "");
}

}  // namespace
}  // namespace korv::test
