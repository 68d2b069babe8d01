// The pdx tests' outside check through pxlib (see pxcheck.h).
#include "tests/pdx/pxcheck.h"

extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Given to pxlib as its error handler by NewDoc, so a table that cannot be read or written shows
// up in return values and not as output in the test log.
void Quiet(pxdoc_t*, int, const char*, void*) {}

// Keeps pxlib's first complaint.
void Keep(pxdoc_t*, int, const char* message, void* data) {
  // The pointer is the last argument of PX_new3, here the caller's local `complaint`, so that
  // string must outlive both documents that report into it.
  auto* first = static_cast<std::string*>(data);
  // Later messages are dropped because they tend to follow from the first. A null message is
  // stored as "?", since an empty string would read as success to the caller.
  if (first->empty()) *first = message ? message : "?";
}

pxdoc_t* NewDoc() {
  // The comma expression makes PX_boot run once, when the static is first initialised.
  // PxReadThroughIndex has its own such static, because it builds its documents without NewDoc.
  static bool booted = (PX_boot(), true);
  (void)booted;
  return PX_new3(Quiet, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

namespace {

// Takes over an opened document: it closes and deletes `doc` on both of its ways out, so a caller
// must not touch `doc` afterwards.
PxContents ReadOpen(pxdoc_t* doc, const std::string& mbFile);

}  // namespace

// A table that does not open gives the default PxContents, whose `ok` is false and whose rows are
// empty. Callers check `ok` before they compare rows.
PxContents PxRead(const std::string& dbFile, const std::string& mbFile) {
  pxdoc_t* doc = NewDoc();
  if (PX_open_file(doc, dbFile.c_str()) < 0) {
    PX_delete(doc);
    return PxContents();
  }
  return ReadOpen(doc, mbFile);
}

std::string PxReadThroughIndex(const std::string& dbFile, const std::string& pxFile, PxContents* px,
                               std::string* name) {
  static bool booted = (PX_boot(), true);
  (void)booted;
  std::string complaint;
  // Both documents report into the same string, so the result is the first complaint of either, in
  // the order the steps run.
  pxdoc_t* index = PX_new3(Keep, nullptr, nullptr, nullptr, &complaint);
  pxdoc_t* doc = PX_new3(Keep, nullptr, nullptr, nullptr, &complaint);
  if (PX_open_file(index, pxFile.c_str()) < 0 || PX_read_primary_index(index) < 0) {
    PX_delete(index);
    PX_delete(doc);
    return complaint.empty() ? "no index" : complaint;
  }
  // Copied out at once, because the header goes with the index document. The name is therefore set
  // even when a later step fails.
  if (name) *name = index->px_head->px_tablename ? index->px_head->px_tablename : "";
  // The index's entries, which pxlib leaves to its caller.
  auto release = [&] {
    auto* entries = static_cast<pxpindex_t*>(index->px_data);
    // An entry owns a data block of its own, so those go before the array that points to them.
    // They are released through the index document's own allocator, and px_data is cleared before
    // the close so that no freed pointer stays in the document.
    for (int i = 0; entries && i < index->px_datalen; ++i) index->free(index, entries[i].data);
    if (entries) index->free(index, entries);
    index->px_data = nullptr;
    PX_close(index);
    PX_delete(index);
  };
  bool opened = PX_open_file(doc, dbFile.c_str()) >= 0;
  // The index the table built itself when it opened, which the one added
  // replaces without freeing it.
  if (opened && doc->px_indexdata) {
    doc->free(doc, doc->px_indexdata);
    doc->px_indexdata = nullptr;
  }
  // Once added, the index is used by the table document, so the table goes first and the index
  // after it. The good path keeps the same order: ReadOpen deletes `doc`, then release() runs.
  if (!opened || PX_add_primary_index(doc, index) < 0) {
    if (opened) PX_close(doc);
    PX_delete(doc);
    release();
    return complaint.empty() ? "index not added" : complaint;
  }
  *px = ReadOpen(doc, std::string());
  release();
  // A complaint counts even when records came back, so "" means both that pxlib stayed silent and
  // that the read reached its end.
  if (!complaint.empty()) return complaint;
  return px->ok ? "" : "records not read";
}

namespace {

PxContents ReadOpen(pxdoc_t* doc, const std::string& mbFile) {
  PxContents out;
  if (!mbFile.empty() && PX_set_blob_file(doc, mbFile.c_str()) < 0) {
    PX_close(doc);
    PX_delete(doc);
    return out;
  }
  int n = PX_get_num_fields(doc);
  pxfield_t* f = PX_get_fields(doc);
  for (int i = 0; i < n; ++i) out.fields.push_back({f[i].px_fname, f[i].px_ftype, f[i].px_flen});
  out.keyFields = doc->px_head->px_primarykeyfields;
  std::vector<char> rec(static_cast<size_t>(PX_get_recordsize(doc)));
  for (int r = 0; r < PX_get_num_records(doc); ++r) {
    if (!PX_get_record(doc, r, rec.data())) break;
    std::vector<std::string> row;
    // Fields lie one after another without padding, so the offset is the sum of the lengths before
    // it: a short, an alpha of 250 and a number start at 0, 2 and 252.
    int at = 0;
    for (int i = 0; i < n; ++i) {
      char* p = rec.data() + at;
      std::string v;
      if (f[i].px_ftype == pxfAlpha) {
        char* s = nullptr;
        // A result above 0 means a value is there. Otherwise `v` stays "", the text form of NULL.
        // The string was allocated by pxlib for this call and goes back through the document.
        if (PX_get_data_alpha(doc, p, f[i].px_flen, &s) > 0 && s) {
          v = s;
          doc->free(doc, s);
        }
      } else if (f[i].px_ftype == pxfShort) {
        short s;
        if (PX_get_data_short(doc, p, f[i].px_flen, &s) > 0) v = std::to_string(s);
      } else if (f[i].px_ftype == pxfNumber) {
        double d;
        if (PX_get_data_double(doc, p, f[i].px_flen, &d) > 0) {
          char b[64];
          snprintf(b, sizeof b, "%g", d);
          v = b;
        }
      } else if (f[i].px_ftype == pxfMemoBLOb || f[i].px_ftype == pxfBLOb) {
        int mod = 0, size = 0;
        char* blob = nullptr;
        if (PX_get_data_blob(doc, p, f[i].px_flen, &mod, &size, &blob) > 0 && blob) {
          // Assigned by size and not as a C string, so a zero byte inside a BLOB does not cut it
          // short.
          v.assign(blob, static_cast<size_t>(size));
          doc->free(doc, blob);
        }
      } else if (f[i].px_ftype == pxfDate) {
        long d;
        // pxlib tests more bytes than the field's four for NULL.
        bool null = !p[0] && !p[1] && !p[2] && !p[3];
        if (!null && PX_get_data_long(doc, p, f[i].px_flen, &d) > 0) {
          int y, m, dd;
          // The field counts days with 1 for 0001-01-01, whose serial day number is 1721426, hence
          // the offset 1721425. PxWrite subtracts the same number.
          PX_SdnToGregorian(d + 1721425, &y, &m, &dd);
          char b[32];
          snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, dd);
          v = b;
        }
      }
      // Pushed for a type without a branch above too, as "", so that a row's positions match
      // `fields`.
      row.push_back(v);
      at += f[i].px_flen;
    }
    out.rows.push_back(row);
  }
  PX_close(doc);
  PX_delete(doc);
  out.ok = true;
  return out;
}

}  // namespace

bool PxWrite(const std::string& dbFile, const std::vector<PxField>& fields,
             const std::vector<std::vector<std::string>>& rows, int keyFields) {
  pxdoc_t* doc = NewDoc();
  // The array and the names come from the document's allocator because PX_create_file keeps them
  // in the document.
  auto* f = static_cast<pxfield_t*>(doc->malloc(doc, fields.size() * sizeof(pxfield_t), "fields"));
  int size = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    f[i].px_fname = PX_strdup(doc, fields[i].name.c_str());
    f[i].px_ftype = static_cast<char>(fields[i].type);
    f[i].px_flen = fields[i].length;
    f[i].px_fdc = 0;
    size += fields[i].length;
  }
  if (PX_create_file(doc, f, static_cast<int>(fields.size()), dbFile.c_str(),
                     keyFields ? pxfFileTypIndexDB : pxfFileTypNonIndexDB) < 0) {
    PX_delete(doc);
    return false;
  }
  if (keyFields) PX_set_value(doc, "numprimkeys", static_cast<float>(keyFields));
  std::vector<char> rec(static_cast<size_t>(size));
  for (const auto& row : rows) {
    // Zero bytes are Paradox's NULL, so an empty text needs no write at all. Clearing for each row
    // also keeps the previous row's values out of it.
    memset(rec.data(), 0, rec.size());
    int at = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      char* p = rec.data() + at;
      const std::string& v = row[i];
      if (!v.empty()) {
        if (fields[i].type == pxfAlpha) {
          PX_put_data_alpha(doc, p, fields[i].length, const_cast<char*>(v.c_str()));
        } else if (fields[i].type == pxfShort) {
          PX_put_data_short(doc, p, fields[i].length, static_cast<short>(atoi(v.c_str())));
        } else if (fields[i].type == pxfNumber) {
          PX_put_data_double(doc, p, fields[i].length, atof(v.c_str()));
        } else if (fields[i].type == pxfDate) {
          int y = 0, m = 0, d = 0;
          sscanf(v.c_str(), "%d-%d-%d", &y, &m, &d);
          PX_put_data_long(doc, p, fields[i].length, static_cast<int>(PX_GregorianToSdn(y, m, d) - 1721425));
        }
      }
      at += fields[i].length;
    }
    PX_put_record(doc, rec.data());
  }
  PX_close(doc);
  PX_delete(doc);
  return true;
}

bool PxWriteMemos(const std::string& dbFile, const std::string& mbFile, const std::vector<std::string>& blobs,
                  int leader) {
  pxdoc_t* doc = NewDoc();
  auto* f = static_cast<pxfield_t*>(doc->malloc(doc, 2 * sizeof(pxfield_t), "fields"));
  f[0].px_fname = PX_strdup(doc, "ID");
  f[0].px_ftype = pxfShort;
  f[0].px_flen = 2;
  f[0].px_fdc = 0;
  f[1].px_fname = PX_strdup(doc, "MEMO");
  f[1].px_ftype = pxfMemoBLOb;
  // A memo field is its leader followed by 10 bytes that refer to the BLOB. With the default
  // leader of 10 the field takes 20 bytes and the record 22, which is the `leader + 12` below.
  f[1].px_flen = leader + 10;
  f[1].px_fdc = 0;
  if (PX_create_file(doc, f, 2, dbFile.c_str(), pxfFileTypNonIndexDB) < 0) {
    PX_delete(doc);
    return false;
  }
  pxblob_t* mb = PX_new_blob(doc);
  if (!mb || PX_create_blob_file(mb, mbFile.c_str()) < 0) {
    PX_close(doc);
    PX_delete(doc);
    return false;
  }
  // Attached before the first record, because PX_put_data_blob reaches the .mb file through the
  // document.
  doc->px_blob = mb;
  std::vector<char> rec(static_cast<size_t>(leader + 12));
  bool ok = true;
  short id = 1;
  for (const std::string& b : blobs) {
    memset(rec.data(), 0, rec.size());
    PX_put_data_short(doc, rec.data(), 2, id++);
    if (!b.empty())
      PX_put_data_blob(doc, rec.data() + 2, leader + 10, const_cast<char*>(b.data()), static_cast<int>(b.size()));
    if (PX_put_record(doc, rec.data()) < 0) ok = false;
  }
  PX_close(doc);
  PX_delete(doc);
  return ok;
}
