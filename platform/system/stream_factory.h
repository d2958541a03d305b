// Where the engine gets its streams and how it works on files by name: one seam, TFileSystem.
// Each engine file works through the file system it was given (a table through the one of its
// context), so that a test can make any file operation of its own tables fail
// (TFaultFileSystem) or stop the process at it, without touching other tables.
//
// Every operation raises on failure (EFOpenError when a stream cannot be opened, EStreamError
// otherwise); none reports a failure as a result.
#pragma once

#include <functional>
#include <memory>

#include "platform/system/file_stream.h"

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;
  // A stream over the file `name`, or a memory stream when `name` is empty.
  virtual std::unique_ptr<TStream> OpenStream(const std::string& name, TFileMode mode, TShareMode share);
  // The name of an existing file: `name` itself, or the one entry of its folder that matches it
  // without regard to case; empty when there is none.
  virtual std::string FindFile(const std::string& name);
  // Removes the file; a file that is not there is no error.
  virtual void RemoveFile(const std::string& name);
  // Gives `from` the name `to`, replacing a file of that name in one step.
  virtual void RenameFile(const std::string& from, const std::string& to);
  // Makes `to` (which must not exist) a second name of `from` where the file system allows it,
  // otherwise a copy of it whose contents are on the disk.
  virtual void LinkOrCopyFile(const std::string& from, const std::string& to);
  // Whether the two names are one file (also false when either is missing).
  virtual bool SameFile(const std::string& a, const std::string& b);
  // The file the name refers to now (compare TStream::Identity); none (all zero) when missing.
  virtual TFileIdentity IdentityOf(const std::string& name);
  // Makes the names in the folder (renames, removals, new files) survive a power cut.
  virtual void SyncFolder(const std::string& folder);
  // The file `name` stands for: symbolic links followed to the file they name; `name` itself
  // when it is no link or names nothing.
  virtual std::string LinkTarget(const std::string& name);
  // Readies `replacement` to take the place of `name`: it gets the permission bits of `name`,
  // or rw-r--r-- when there is no such file. Raises when `name` exists and this process may
  // not write it, so that a replace never changes a file the process could not have written.
  virtual void TakePermissions(const std::string& name, const std::string& replacement);
};

// The operating system's file system, shared (it lives as long as the process; the pointer owns
// nothing), and the same as a reference.
std::shared_ptr<TFileSystem> NativeFileSystem();
TFileSystem& FileSystem();

// The operating system's stream over `name` (a memory stream when `name` is empty), for file
// systems that wrap it.
std::unique_ptr<TStream> DefaultStream(const std::string& name, TFileMode mode, TShareMode share);
