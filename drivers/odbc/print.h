// ODBC driver: the SQL-text generator. The connection's node factory makes
// node classes of their own for the constructs an ODBC 2 data source
// writes differently (escapes, CONVERT, its type names, quoting and
// qualifiers); SET TRANSACTION, SET CATALOG, SET SCHEMA and FOR UPDATE
// leave facts on the connection instead of text.
#pragma once

#include "tav/foundation/ucstr.h"
#include "tav/sql/parse/factory.h"
#include "tav/values/ident.h"

class CTavOdbcDbms;
class CTavNodeQualifiedName;

// The connection whose printing runs on this thread: the newest live
// factory's. Null outside a translation; the nodes then print the
// library's own text.
CTavOdbcDbms* TavOdbcPrintingDbms();

// Appends an identifier as the data source reads it: an introducer's
// character-set name as "_" and the name, then the name; a delimited name
// in the connection's quote text, every quote text inside it doubled. A
// source without quoting (quote text beginning with a blank) gets a
// delimited name bare only when it reads back as the same regular
// identifier; any other raises 0x4200. A delimited name in SQL-92's folded
// form goes folded to lower case to a source that folds that way, unless
// `fold` is false (a cursor name, which the driver set as written).
int TavOdbcPrintIdent(const CTavIdent& ident, CTavUcStr& out, bool fold = true);
// Prints the name with SET SCHEMA emulation off for the duration (a column
// qualifier names a table of the FROM list, never the current schema); the
// flag is restored also when printing raises.
int TavOdbcPrintPlainName(CTavNodeQualifiedName* name, CTavUcStr& out);

class CTavOdbcFactory : public CTavNodeFactory {
 public:
  // Makes `dbms` the printing connection of this thread for the factory's
  // lifetime (the previous one comes back at the end).
  explicit CTavOdbcFactory(CTavOdbcDbms* dbms);
  ~CTavOdbcFactory() override;
  CTavOdbcFactory(const CTavOdbcFactory&) = delete;
  CTavOdbcFactory& operator=(const CTavOdbcFactory&) = delete;

  CTavNodeLiteral* NewLiteral() override;
  CTavNodeQualifiedName* NewQualifiedName() override;
  CTavNodeColumnRef* NewColumnRef() override;
  CTavNodeParam* NewParam() override;
  CTavNodeUser* NewUser() override;
  CTavNodeSortSpec* NewSortSpec() override;
  CTavNodeUpdatability* NewUpdatability() override;
  CTavNodeSetClause* NewSetClause() override;
  CTavNodeColumnDef* NewColumnDef() override;
  CTavNodeDropColumn* NewDropColumn() override;
  CTavNodeAlterColumn* NewAlterColumn() override;
  CTavNodeGranteeList* NewGranteeList() override;
  CTavNodeDropBehavior* NewDropBehavior() override;
  CTavNodeConcat* NewConcat() override;
  CTavNodePosition* NewPosition() override;
  CTavNodeCharLength* NewCharLength() override;
  CTavNodeExtract* NewExtract() override;
  CTavNodeSubstring* NewSubstring() override;
  CTavNodeUpper* NewUpper() override;
  CTavNodeLower* NewLower() override;
  CTavNodeTrim* NewTrim() override;
  CTavNodeCurrentDate* NewCurrentDate() override;
  CTavNodeCurrentTime* NewCurrentTime() override;
  CTavNodeNamedTable* NewNamedTable() override;
  CTavNodeDerivedTable* NewDerivedTable() override;
  CTavNodeDerivedColumn* NewDerivedColumn() override;
  CTavNodeIdentList* NewIdentList() override;
  CTavNodeCast* NewCast() override;
  CTavNodeCastType* NewCastType() override;
  CTavNodeCursorSpec* NewCursorSpec() override;
  CTavNodeDeletePositioned* NewDeletePositioned() override;
  CTavNodeUpdatePositioned* NewUpdatePositioned() override;
  CTavNodeSetTransaction* NewSetTransaction() override;
  CTavNodeSetCatalog* NewSetCatalog() override;
  CTavNodeSetNames* NewSetNames() override;
  CTavNodeSetSchema* NewSetSchema() override;
  CTavNodeCreateSchema* NewCreateSchema() override;
  CTavNodeCreateDomain* NewCreateDomain() override;
  // The targets of a single-row SELECT stay with the descriptor area: the
  // source gets the query without INTO.
  CTavNodeIntoList* NewIntoList() override;

 private:
  CTavOdbcDbms* mPrevious;
};
