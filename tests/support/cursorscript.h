// Test helper of the read-ahead tests: a script of fetches in every
// orientation (and positioned DELETEs and position questions) played on a
// client cursor, and what the caller saw of it line by line, to compare a
// client that reads ahead with one that fetches one row per exchange.
#pragma once

#include <string>
#include <vector>

#include "tests/support/clientsession.h"

namespace cursorscript {

// One step: a fetch in an orientation (N P F L A R), a positioned DELETE
// ('D') or a position question alone ('?').
struct Step {
  char op;
  int32_t offset = 0;
};

// What the caller saw: per step the result, the condition codes, the row
// when there was one and the position state after it.
struct Seen {
  std::vector<std::string> lines;
  bool batched = false;  // rows waited read ahead after some step
};

inline int Do(CTavClientCursor& cursor, const Step& s) {
  switch (s.op) {
    case 'N': return cursor.FetchNext();
    case 'P': return cursor.FetchPrior();
    case 'F': return cursor.FetchFirst();
    case 'L': return cursor.FetchLast();
    case 'A': return cursor.FetchAbsolute(s.offset);
    case 'R': return cursor.FetchRelative(s.offset);
    case 'D': return cursor.DeleteCurrent();
    default: return 1;
  }
}

// Plays `steps` on the open `cursor`, then closes it.
inline void Play(CTavClientCursor& cursor, const std::vector<Step>& steps, Seen* seen) {
  for (const Step& s : steps) {
    const int result = Do(cursor, s);
    std::string line = std::string(1, s.op) + std::to_string(s.offset) + " -> " + std::to_string(result);
    for (int32_t code : clienttest::Codes(cursor)) line += " c" + std::to_string(code);
    if (result == 1 && s.op != 'D' && s.op != '?') {
      for (const std::string& v : clienttest::CurrentRow(cursor)) line += " [" + v + "]";
    }
    if (clienttest::AheadPending(cursor) > 0) seen->batched = true;
    line += " pos " + std::to_string(cursor.Position());
    seen->lines.push_back(line);
  }
  seen->lines.push_back("close -> " + std::to_string(cursor.Close()));
}

// Every orientation over a cursor of `rows` rows, among runs of NEXT that
// cross the ends of batches, the end of the rows and fetches past it, with
// two positioned DELETEs.
inline std::vector<Step> OrientationScript(int rows) {
  std::vector<Step> s = {{'?'}, {'N'}, {'N'}, {'P'}, {'N'}, {'N'}, {'F'}, {'N'}, {'N'}, {'N'}, {'D'}, {'N'}};
  for (int i = 0; i < 20; ++i) s.push_back({'N'});
  for (Step t : {Step{'A', 5}, {'N'}, {'N'}, {'R', 3}, {'N'}, {'R', -2}, {'N'}, {'L'}, {'N'}, {'N'}, {'P'},
                 {'P'}, {'N'}, {'F'}, {'D'}, {'N'}})
    s.push_back(t);
  for (int i = 0; i < rows + 3; ++i) s.push_back({'N'});
  for (Step t : {Step{'F'}, {'N'}, {'A', rows + 5}, {'N'}, {'R', -1}, {'N'}, {'N'}}) s.push_back(t);
  return s;
}

// The lines of `seen` that delivered a row, and those that met the end.
inline size_t RowLines(const Seen& seen) {
  size_t n = 0;
  for (const std::string& line : seen.lines) n += line.find(" [") != std::string::npos ? 1 : 0;
  return n;
}
inline size_t EndLines(const Seen& seen) {
  size_t n = 0;
  for (const std::string& line : seen.lines)
    n += line.find(" c" + std::to_string(kTavCursorEndOfSet)) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace cursorscript
