// KEL commands: list and popup tiles filled from a list of paths. The
// tile owns its list and maps the user's pick back to a path; it lives as
// long as its dialog class's command and is attached again after every
// reopening of the dialog. A popup tile can put an empty "current" entry
// and a "*" entry in front, and moves the current-DO bit (attribute bit 1)
// with the selection.
#pragma once

#include <cstdint>

#include "host/include/qdhost.h"

class CKelCmd;
class CKelList;
class CKelPath;

class CKelListTile {
 public:
  // `cmd` reads and sets the tiles (its ring serves the tile values).
  // Line format 2: four columns (name, session, accessible, known to the
  // drawing); any other: the name only.
  CKelListTile(CKelCmd* cmd, int32_t dialog, const char* listKey, const char* offsetKey, int format);
  virtual ~CKelListTile();
  CKelListTile(const CKelListTile&) = delete;
  CKelListTile& operator=(const CKelListTile&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Takes the list (owned from now), the level (0: the first path's) and
  // whether paths may be inserted (flag other than 1); sorts and shows it.
  // 1 when a list is shown.
  virtual int SetList(CKelList* list, int level, int insertFlag);
  virtual int Attach(int32_t dialog);
  // 1 when the path was selected (inserted first when allowed).
  virtual int SelectPath(const CKelPath* path);
  // The listed path equal to `path` one level down cleared (selected), or
  // null.
  virtual CKelPath* FindPath(const CKelPath* path);
  // The path behind the picked item (the packet's value, else the tile's);
  // null for an index outside the list, which then selects nothing.
  virtual CKelPath* GetSelected(const QdTilePacket* packet);

  int Refill();
  int Clear();
  int UpdateSelected(const CKelPath* path);
  CKelPath* Selected() const;
  int HasList() const { return mList != nullptr; }
  CKelList* List() const { return mList; }
  int32_t SelectedIndex() const { return mSelected; }
  int Level() const { return mLevel; }

 protected:
  // The line of path i into mLine.
  const char* Line(const CKelPath* path);
  void SelectIndex(int32_t index);

  CKelCmd* mCmd;
  int32_t mDialog;
  const char* mListKey;
  const char* mOffsetKey;
  int32_t mSelected = -1;
  int16_t mOffset = 0;
  CKelList* mList = nullptr;
  int mLevel = 1;
  int mMayInsert = 0;
  char mLine[256];
  int mFormat;
};

class CKelPopupTile : public CKelListTile {
 public:
  // Options: 0x1 an empty "current" entry in front, 0x2 a "*" entry.
  CKelPopupTile(CKelCmd* cmd, int32_t dialog, const char* listKey, int16_t options);
  int SetListWithExtras(CKelList* list, int level);
  CKelPath* FindPath(const CKelPath* path) override;
  CKelPath* GetSelected(const QdTilePacket* packet) override;
  void SetNext(CKelPopupTile* next) { mNext = next; }
  CKelPopupTile* GetNext() const { return mNext; }

 private:
  int16_t mOptions;
  CKelPopupTile* mNext = nullptr;
};
