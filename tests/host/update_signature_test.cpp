/*
 * Checks signature and key parsing, and verification, against what MinisignTool produces. The
 * suite makes two tools once and shares them: the first supplies the key used for checking, the
 * second a signature by a foreign key. A test signs kProgram, possibly alters the signature text
 * or the message, and sends both through parse_signature and then verify_signature. The last test
 * reads the public key setting instead and compares its key id with the one the tool writes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/file_contents.hpp"
#include "support/minisign_tool.hpp"
#include "update/minisign.hpp"

namespace orvane::update {
namespace {

using test::base64;
using test::MinisignTool;

const std::string kProgram = "#!/bin/sh\necho the new program\n";

// The span only views the string's bytes, so the string must outlive it; a temporary passed here
// would leave the span dangling once the full expression ends.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Splits at newlines and drops them. A final newline adds no empty last line, so "a\nb\n" gives
// two parts, but blank lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        // Without a further newline nl is npos, and npos - start is at least as long as what
        // remains, so substr takes the rest of the text.
        out.push_back(text.substr(start, nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

// Ends every part with a newline, the last one included, so it restores a newline-ended text that
// lines() has split.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        out += p + "\n";
    }
    return out;
}

class UpdateSignature : public ::testing::Test {
  protected:
    // Each release() hands the tool to a raw static pointer, which TearDownTestSuite deletes. If
    // the second tool cannot be made, other_ stays null and deleting it does nothing.
    static void SetUpTestSuite() {
        auto made = MinisignTool::create();
        ASSERT_TRUE(made) << made.error();
        tool_ = std::move(made.value()).release();
        auto other = MinisignTool::create();
        ASSERT_TRUE(other) << other.error();
        other_ = std::move(other.value()).release();
    }
    static void TearDownTestSuite() {
        delete tool_;
        delete other_;
    }

    // Signs kProgram from a file in the signer's own folder, always with the same trusted comment
    // so that tests can compare it exactly. ASSERT works only in functions returning void, so a
    // failure is recorded with EXPECT and an empty string is returned.
    std::string signed_text(const MinisignTool& by, bool legacy = false) {
        const std::string file = by.folder() + "/program";
        test::write_file(file, kProgram);
        auto sig = by.sign(file, legacy, "timestamp:1700000000\tfile:program");
        EXPECT_TRUE(sig) << sig.error();
        return sig ? sig.value() : std::string();
    }

    // The key is always that of tool_, which is why a signature made by other_ must be refused. A
    // setting that cannot be parsed fails the test and yields a value-initialised key.
    MinisignPublicKey key() {
        auto parsed = parse_public_key_setting(tool_->public_key_setting());
        EXPECT_TRUE(parsed) << parsed.error();
        return parsed ? parsed.value() : MinisignPublicKey{};
    }

    // A parse error is passed on as the Status, so a failure can come from either stage; callers
    // tell them apart by the message.
    Status verify(const std::string& signature_text, const std::string& message = kProgram) {
        auto signature = parse_signature(signature_text);
        if (!signature) {
            return make_error(signature.error());
        }
        return verify_signature(key(), signature.value(), bytes_of(message));
    }

    static MinisignTool* tool_;
    static MinisignTool* other_;
};

MinisignTool* UpdateSignature::tool_ = nullptr;
MinisignTool* UpdateSignature::other_ = nullptr;

TEST_F(UpdateSignature, AcceptsTheToolsSignaturesInEveryForm) {
    const std::string prehashed = signed_text(*tool_);
    const std::string legacy = signed_text(*tool_, /*legacy=*/true);
    struct Case {
        const char* name;
        std::string text;
        bool prehashed;
    };
    const Case cases[] = {
        {"prehashed", prehashed, true},
        {"legacy", legacy, false},
        {"as Base64", base64(prehashed), true},
        {"with Windows line ends",
         [&] {
             // lines() has removed the newlines, so each line gets a full \r\n. The exact
             // comparison of the trusted comment below then also shows that no \r is left at its
             // end.
             std::string t;
             for (const auto& l : lines(prehashed))
                 t += l + "\r\n";
             return t;
         }(),
         true},
    };
    for (const Case& c : cases) {
        auto signature = parse_signature(c.text);
        ASSERT_TRUE(signature) << c.name << ": " << signature.error();
        EXPECT_EQ(signature.value().prehashed, c.prehashed) << c.name;
        EXPECT_EQ(signature.value().trusted_comment, "timestamp:1700000000\tfile:program");
        Status ok = verify_signature(key(), signature.value(), bytes_of(kProgram));
        EXPECT_TRUE(ok) << c.name << ": " << ok.error();
    }
}

TEST_F(UpdateSignature, RefusesAFileAKeyOrACommentItDidNotSign) {
    const std::string good = signed_text(*tool_);
    auto tampered_comment = lines(good);
    // Only the comment line changes. The file's own signature still matches kProgram, so the
    // refusal has to come from the second signature, which covers the trusted comment.
    tampered_comment[2] = "trusted comment: timestamp:1700000000\tfile:other";
    std::string flipped = kProgram;
    // Index 10 is the first letter after the newline: 'e' (0x65) becomes 'd' (0x64), so echo turns
    // into dcho and the length stays the same.
    flipped[10] ^= 1;
    struct Case {
        const char* name;
        std::string signature;
        std::string message;
        const char* error;
    };
    const Case cases[] = {
        {"tampered file", good, flipped, "does not match the downloaded file"},
        {"a file with a byte more", good, kProgram + "\n", "does not match the downloaded file"},
        {"legacy, tampered file", signed_text(*tool_, true), flipped,
         "does not match the downloaded file"},
        {"another key", signed_text(*other_), kProgram, "another minisign key"},
        {"tampered trusted comment", join(tampered_comment), kProgram,
         "trusted comment does not verify"},
    };
    for (const Case& c : cases) {
        Status verified = verify(c.signature, c.message);
        ASSERT_FALSE(verified) << c.name;
        EXPECT_NE(verified.error().find(c.error), std::string::npos)
            << c.name << ": " << verified.error();
        EXPECT_NE(verified.error().find("signature"), std::string::npos) << verified.error();
    }
}

TEST_F(UpdateSignature, RefusesMalformedSignatureText) {
    const auto good = lines(signed_text(*tool_));
    // Each call starts from a fresh copy of the good lines, so a case carries exactly one fault.
    // The index must be below the number of lines.
    auto with = [&](size_t i, const std::string& line) {
        auto copy = good;
        copy[i] = line;
        return join(copy);
    };
    std::string other_algorithm = good[1];
    // In Base64 'U' is 20 (010100) and 'X' is 23 (010111). The first byte stays 'E', while the
    // second goes from 0x44 to 0x74.
    other_algorithm[1] = 'X';  // the second byte of "ED" becomes something else
    const std::string cases[] = {
        "",
        "untrusted comment: nothing else\n",
        join({good[0], good[1], good[2]}),
        join({good[0], good[1], good[2], good[3], good[3]}),
        with(0, "a comment without its prefix"),
        with(1, good[1].substr(0, 40)),
        with(1, "not base64 at all!"),
        with(1, other_algorithm),
        with(2, "comment: missing the word trusted"),
        with(2, "trusted comment: " + std::string(2000, 'c')),
        with(3, good[3].substr(0, 60)),
        join(good) + std::string(5000, '\n'),
        base64("untrusted comment: only"),
        "RWQ" + std::string(100, 'A'),
    };
    for (const std::string& text : cases) {
        auto parsed = parse_signature(text);
        EXPECT_FALSE(parsed) << text.substr(0, 120);
        if (!parsed) {
            EXPECT_NE(parsed.error().find("signature is malformed"), std::string::npos)
                << parsed.error();
        }
    }
}

TEST_F(UpdateSignature, ReadsTheBuildSettingAndNamesTheKeyAsTheToolDoes) {
    auto parsed = parse_public_key_setting(tool_->public_key_setting());
    ASSERT_TRUE(parsed) << parsed.error();
    // 152 characters are 38 Base64 groups, which hold 112 to 114 bytes.
    EXPECT_EQ(tool_->public_key_setting().size(), 152u);
    // "untrusted comment: minisign public key 555FC0BC056DB91" (no leading zeros).
    const std::string first = lines(tool_->public_key_file())[0];
    const std::string shown = first.substr(first.rfind(' ') + 1);
    // Both ids are read as hexadecimal numbers, so a difference in leading zeros or letter case
    // does not matter.
    EXPECT_EQ(std::stoull(key_id_text(parsed.value().key_id), nullptr, 16),
              std::stoull(shown, nullptr, 16));

    const auto key_lines = lines(tool_->public_key_file());
    // Replacing the key line's first two characters with "RU" turns its algorithm bytes from "Ed"
    // into "ED", the mark of a prehashed signature, which is not accepted for a key.
    const std::string refused[] = {
        "not base64!",
        base64("just one line\n"),
        base64(key_lines[1] + "\n"),
        base64(key_lines[0] + "\n" + key_lines[1].substr(0, 30) + "\n"),
        base64(key_lines[0] + "\n" + "RU" + key_lines[1].substr(2) + "\n"),
        tool_->public_key_file(),  // the file itself, not its Base64
    };
    for (const std::string& setting : refused) {
        auto bad = parse_public_key_setting(setting);
        EXPECT_FALSE(bad) << setting;
        if (!bad) {
            EXPECT_NE(bad.error().find("minisign public key"), std::string::npos) << bad.error();
        }
    }
}

}  // namespace
}  // namespace orvane::update
