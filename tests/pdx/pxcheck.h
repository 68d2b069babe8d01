// The pdx tests' outside check: Paradox tables read and written through
// pxlib directly, apart from the companion's own code.
#pragma once

#include <string>
#include <vector>

struct PxField {
  std::string name;
  int type;  // pxlib type code
  int length;
};

struct PxContents {
  bool ok = false;
  std::vector<PxField> fields;
  int keyFields = 0;
  std::vector<std::vector<std::string>> rows;  // values as text ("" for NULL)
};

// Reads a table; BLOB fields read through its .mb (when `mbFile` is given).
PxContents PxRead(const std::string& dbFile, const std::string& mbFile = std::string());
// Reads a keyed table through its primary index as pxlib does: the index
// read and added to the table, then every record read through it. "" when
// pxlib took the index without a complaint (*px the records read through
// it, *name the index header's table name), else pxlib's first complaint.
std::string PxReadThroughIndex(const std::string& dbFile, const std::string& pxFile, PxContents* px,
                               std::string* name = nullptr);
// Writes a table of shorts, alphas, numbers and dates from text values.
bool PxWrite(const std::string& dbFile, const std::vector<PxField>& fields,
             const std::vector<std::vector<std::string>>& rows, int keyFields = 0);
// Writes a table {ID short, MEMO memo of `leader` bytes in the record} with
// one record per BLOB, the BLOBs going to `mbFile` where they do not fit
// the record.
bool PxWriteMemos(const std::string& dbFile, const std::string& mbFile, const std::vector<std::string>& blobs,
                  int leader = 10);
