// KEL links: the drawing side's small helpers over the host's objects:
// class tests by host class name, opens that keep an object only when it
// is of an expected class, handles as error items, and a snapshot iterator
// over object ids (the host offers its block contents, dictionary entries
// and sub-entities as lists, not as iterator objects).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/include/qdhost.h"
#include "kel/core/object.h"

// Host class names the drawing side tests objects against.
inline constexpr const char* kKelBlockRecordClass = "QdDbBlockRecord";
inline constexpr const char* kKelLayerRecordClass = "QdDbLayerRecord";
inline constexpr const char* kKelBlockReferenceClass = "QdDbBlockReference";
inline constexpr const char* kKelDictionaryClass = "QdDbDictionary";

// The status an open answers when the object opened but is not of the
// expected class.
inline constexpr int32_t kKelWrongClass = 46;

// True when `obj` is of the host class named `cls` or derives from it
// (false for null or a class the host does not know).
bool KelIsHostKind(const QdRxObject* obj, const char* cls);
// KelIsHostKind for any of `classes`, the object's own class record
// looked up once for all of them.
bool KelIsAnyHostKind(const QdRxObject* obj, std::initializer_list<const char*> classes);
// True for an entity that another one owns: an attribute, a vertex or a
// face record.
bool KelIsSubEntity(const QdRxObject* obj);
// What a scan asks of every entity it reads, as bits: the object's class
// chain is walked once against these host classes, whose records live as
// long as the host (only a module's own classes ever go).
enum : uint32_t {
  kKelKindSubEntity = 1,       // an attribute, a vertex or a face record
  kKelKindPolyFaceMesh = 2,    // QdDbPolyFaceMesh
  kKelKindBlockReference = 4,  // QdDbBlockReference
  kKelKindOwnsEntities = 8,    // a block reference, a polyline or a mesh
};
uint32_t KelHostKindsOf(const QdRxObject* obj);

// Opens object `id` through the host (openById) and keeps it only when it
// is of class `cls` (null: any class). Not of the class: the object is
// closed again (a refused close prints "Failed QdDbObject::close()",
// through the fatal-message service when `fatal`, else the text screen),
// *out is null and the answer kKelWrongClass. Otherwise the host's status;
// *out is left untouched when the host refuses.
int32_t KelOpenOfClass(QdDbObject** out, uint32_t id, int32_t mode, bool openErased, const char* cls, bool fatal);

// The handle of `obj` as up to 16 upper-case hexadecimal digits without
// leading zeros ("" for handle 0) into `text` (17 bytes).
void KelHandleText(const QdDbObject* obj, char* text);

// A snapshot of object ids walked front to back. Ids whose object is
// erased by the time the walk reaches them are skipped when the iterator
// skips erased objects. Ids in the host's table family.
class CKelDIdIter {
 public:
  explicit CKelDIdIter(bool skipErased) : mSkipErased(skipErased) {}
  ~CKelDIdIter();
  CKelDIdIter(const CKelDIdIter&) = delete;
  CKelDIdIter& operator=(const CKelDIdIter&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Appends an id to the snapshot; false when memory runs out.
  bool Add(uint32_t id);
  // Back to the first id (past erased ones).
  void Start();
  bool Done();
  // The current id; false when done.
  bool Current(uint32_t* id);
  void Step();
  int32_t Count() const { return mCount; }

 private:
  void SkipErased();
  uint32_t* mIds = nullptr;
  int32_t mCount = 0;
  int32_t mCapacity = 0;
  int32_t mAt = 0;
  bool mSkipErased;
};

// A new iterator over the entities of a block record (erased ones
// skipped), or null when memory runs out.
CKelDIdIter* KelNewBlockIterator(const QdDbObject* block);
// A new iterator over the attributes, vertices and face records that
// `entity` owns, in the drawing's order; null when it owns none of them or
// memory runs out.
CKelDIdIter* KelNewOwnedIterator(const QdDbObject* entity);
// A new iterator over the entries of a host dictionary, or null.
CKelDIdIter* KelNewDictionaryIterator(const QdDbObject* dictionary);

// Sets the handle of `obj` (KelHandleText) as item 1032 of the record
// being built; nothing for a null object.
void KelSetErrorHandle(CKelObject* o, const QdDbObject* obj);

// The messages of the warnings for a host's refusal of a write open or
// upgrade: one message group and a number per status.
struct KelRefusalMessages {
  int group;
  int m80, m82, m83, m84, m85, m87, m92;
};
// Posts the warning of kind 6 for `status` with the handle of `obj` as
// item 1032 (80: 741, 85: 742, 84: 743, 82 and 83: 744, 92: 745, 87: 746
// with `item1034` as item 1034). 1 when a warning was posted; other
// statuses post nothing.
int KelWarnRefusal(CKelObject* o, const QdDbObject* obj, int32_t status, const KelRefusalMessages& m,
                   const char* item1034);

// The id of the block a block reference places, 0 when it names none.
uint32_t KelInsertedBlockId(const QdDbObject* ref);
// The layer record id of an entity (0 when it has none) and its name.
uint32_t KelLayerIdOf(const QdDbObject* entity, std::string* name = nullptr);
// Opens the layer of an entity for writing and sets its lock flag;
// `wasLocked` gets the flag before. 1, or 0 when the layer cannot be
// opened.
int KelSetLayerLock(const QdDbObject* entity, bool locked, bool* wasLocked);
// The same for the layer record `id` (taken while the entity was open: a
// closed object is never read).
int KelSetLayerLockById(uint32_t id, bool locked, bool* wasLocked);
// The name of a block record, or "" for another object.
std::string KelBlockName(const QdDbObject* block);

// Host entity names and object ids; false when the host has no such
// object.
bool KelIdToName(uint32_t id, int32_t* name);
// Whether the host can open the object (not erased) for reading.
bool KelCanOpen(uint32_t id);
bool KelNameToId(const int32_t* name, uint32_t* id);
