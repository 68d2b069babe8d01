// Build-time generator of message files (.xmx): reads text sources of
// records and writes the file CTavMsgFile reads (tools/xmxwriter.h does the
// layout). Runs on the build machine; links no library code.
//
//   genxmx [options] <out.xmx> <source>...
//
// Options (header fields):
//   --charset NAME          character set of the texts (default "ascii")
//   --code CODE             short code, at most 8 characters (default "TAV")
//   --description TEXT      description text (default "TAV message file")
//   --records-per-slot N    records per slot (default 16)
//   --memory-limit N        memory limit in bytes (default: none)
//
// Source lines ('#' starts a comment line; blank lines are ignored):
//   <kind> <number> <text>                text record: the rest of the line
//                                         after one space, kept byte for byte
//                                         (trailing blanks too; a final CR is
//                                         dropped)
//   .line <kind> <number> <text>          the same text after a line end (LF):
//                                         a message shown on a line of its own
//   .hex <type> <kind> <number> <hex>...  record of any type, its data as hex
//                                         bytes in file order (arrays little-
//                                         endian); lines with the same type,
//                                         kind and number continue the record
//   .pin <kind> <number>                  pins the slot holding that record
//   .codepage <byte> <flags> <partner> <value>
//                                         one code-page entry (default: ASCII)
//   .bytemode <mode>                      1, 2 (double-byte) or 3
// Numbers are decimal, or hexadecimal after "0x".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/text.h"
#include "tools/xmxwriter.h"

namespace {

using tooltext::HexDigit;
using tooltext::Words;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "genxmx: %s\n", what.c_str());
  std::exit(1);
}

// A whole word as an unsigned number no larger than `max`.
bool ParseNumber(const std::string& word, uint64_t max, uint64_t* value) {
  if (word.empty()) return false;
  uint64_t base = 10;
  size_t i = 0;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) base = 16, i = 2;
  uint64_t v = 0;
  for (; i < word.size(); ++i) {
    const char c = word[i];
    uint64_t d;
    if (c >= '0' && c <= '9') d = uint64_t(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = uint64_t(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = uint64_t(c - 'A' + 10);
    else return false;
    v = v * base + d;
    if (v > max) return false;
  }
  *value = v;
  return true;
}

class Source {
 public:
  Source(xmx::Writer* writer, const std::string& path) : mWriter(writer), mPath(path) {}

  void Read() {
    std::ifstream in(mPath, std::ios::binary);
    if (!in) Fail("cannot open " + mPath);
    std::string line;
    while (std::getline(in, line)) {
      ++mLine;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      if (line.compare(0, 6, ".line ") == 0) Text(line.substr(6), "\n");
      else if (line[0] == '.') Directive(line);
      else Text(line);
    }
  }

 private:
  [[noreturn]] void Error(const std::string& what) const {
    Fail(mPath + ":" + std::to_string(mLine) + ": " + what);
  }

  uint64_t Number(const std::string& word, uint64_t max, const char* what) const {
    uint64_t v = 0;
    if (!ParseNumber(word, max, &v)) Error(std::string("bad ") + what + " \"" + word + "\"");
    return v;
  }

  // "<kind> <number> <text>", the text after `lead`.
  void Text(const std::string& line, const char* lead = "") {
    const size_t a = line.find(' ');
    const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) Error("expected \"<kind> <number> <text>\"");
    const auto kind = Number(line.substr(0, a), kTavXmxMax16, "kind");
    const auto number = Number(line.substr(a + 1, b - a - 1), kTavXmxMax16, "number");
    std::string error;
    if (!mWriter->AddText(int32_t(kind), int32_t(number), lead + line.substr(b + 1), &error)) Error(error);
  }

  void Directive(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    std::string error;
    if (w[0] == ".hex") {
      if (w.size() < 4) Error("expected \".hex <type> <kind> <number> <hex>...\"");
      const auto type = Number(w[1], 255, "type");
      const auto kind = Number(w[2], kTavXmxMax16, "kind");
      const auto number = Number(w[3], kTavXmxMax16, "number");
      std::vector<uint8_t> bytes;
      for (size_t i = 4; i < w.size(); ++i) {
        if (w[i].size() % 2) Error("odd number of hex digits in \"" + w[i] + "\"");
        for (size_t j = 0; j < w[i].size(); j += 2) {
          const int hi = HexDigit(w[i][j]), lo = HexDigit(w[i][j + 1]);
          if (hi < 0 || lo < 0) Error("bad hex \"" + w[i] + "\"");
          bytes.push_back(uint8_t(hi * 16 + lo));
        }
      }
      if (!mWriter->Add(int32_t(kind), int32_t(number), uint8_t(type), bytes, true, &error)) Error(error);
    } else if (w[0] == ".pin") {
      if (w.size() != 3) Error("expected \".pin <kind> <number>\"");
      if (!mWriter->Pin(int32_t(Number(w[1], kTavXmxMax16, "kind")), int32_t(Number(w[2], kTavXmxMax16, "number")),
                        &error))
        Error(error);
    } else if (w[0] == ".codepage") {
      if (w.size() != 5) Error("expected \".codepage <byte> <flags> <partner> <value>\"");
      const auto c = Number(w[1], 255, "byte");
      mWriter->codePage[c] = {uint16_t(Number(w[2], 0xFFFF, "flags")), uint16_t(Number(w[3], 0xFFFF, "partner")),
                              uint16_t(Number(w[4], 0xFFFF, "value"))};
    } else if (w[0] == ".bytemode") {
      if (w.size() != 2) Error("expected \".bytemode <mode>\"");
      const auto mode = Number(w[1], 3, "byte mode");
      if (mode < 1) Error("byte mode must be 1, 2 or 3");
      mWriter->byteMode = uint16_t(mode);
    } else {
      Error("unknown directive " + w[0]);
    }
  }

  xmx::Writer* mWriter;
  std::string mPath;
  int mLine = 0;
};

}  // namespace

int main(int argc, char** argv) {
  xmx::Writer writer;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    uint64_t n = 0;
    if (arg == "--charset") writer.charSet = value();
    else if (arg == "--code") writer.shortCode = value();
    else if (arg == "--description") writer.description = value();
    else if (arg == "--records-per-slot") {
      if (!ParseNumber(value(), 0x7FFFFFFF, &n) || n < 1) Fail("bad --records-per-slot");
      writer.recordsPerSlot = uint32_t(n);
    } else if (arg == "--memory-limit") {
      if (!ParseNumber(value(), 0x7FFFFFFF, &n)) Fail("bad --memory-limit");
      writer.memoryLimit = uint32_t(n);
    } else if (arg.size() > 1 && arg[0] == '-') Fail("unknown option " + arg);
    else files.push_back(arg);
  }
  if (files.size() < 2) Fail("usage: genxmx [options] <out.xmx> <source>...");

  for (size_t i = 1; i < files.size(); ++i) Source(&writer, files[i]).Read();

  std::vector<uint8_t> image;
  std::string error;
  if (!writer.Build(&image, &error)) Fail(files[0] + ": " + error);

  // Written beside the target and renamed over it, so an interrupted build
  // never leaves a partial file under the final name.
  const std::string temp = files[0] + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot create " + temp);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out.flush()) Fail("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), files[0].c_str()) != 0) Fail("cannot rename " + temp + " to " + files[0]);
  return 0;
}
