// TDbfContext: the surroundings a table works in, passed to the table file (and by the dataset
// to the tables it opens) instead of being taken from process-wide state:
//  - FileSystem: every file operation of the table, its memo and its index files, and of the
//    files a rewrite makes (a test gives an in-memory or fault-injecting one);
//  - IndexOpener: how index files are opened and made. The table engine does not know the
//    index engine; a context without an opener leaves the production index closed (and
//    linked) and refuses to attach indexes. The index engine fills it in (WithIndexEngine);
//  - Settings: what new tables get (code page, locale, name style of the language driver) and
//    what lock fields are stamped with (the computer name), and which code pages are at hand;
//  - Clock: the local date and time stamped into headers and lock fields.
// A default-made context has the real ones: the operating system's files, the process's
// settings (DbfGlobals), the local clock, and no index engine.
//
// A context is a value: each table keeps its own copy, shares it with the memo and index
// files it owns and with the new table of a rewrite. The file system and settings it points to
// live as long as the longest holder.
#pragma once

#include <functional>
#include <memory>

#include "dbf/dbf_idxlink.h"
#include "dbf/dbf_lang.h"
#include "platform/system/clock.h"
#include "platform/system/stream_factory.h"

// The process's settings (DbfGlobals), shared without owning them.
std::shared_ptr<TDbfGlobals> ProcessSettings();

struct TDbfContext {
  std::shared_ptr<TFileSystem> FileSystem = NativeFileSystem();
  TIndexFileOpener IndexOpener;
  std::shared_ptr<TDbfGlobals> Settings = ProcessSettings();
  std::function<TSystemTime()> Clock = LocalNow;
};

// `context` with what it leaves out (no file system, settings or clock) taken from the real
// ones; the index opener stays as it is.
TDbfContext CompletedContext(TDbfContext context);
