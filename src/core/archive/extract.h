#pragma once
// Unpacking of zip, tar.xz and tar.zst packages into a folder, with progress. Every entry
// passes the entry path rule (entry_path.h); a refused entry ends the extraction and what
// was written before stays. Links and devices are never created.
// Every extraction keeps to the limits of extract_budget.h; a package refused by them is
// taken back whole: nothing it wrote stays, and the files it replaced come back.
#include <string>

#include "core/archive/extract_budget.h"
#include "core/archive/progress.h"
#include "base/error.h"

namespace mv::archives {

//! Chooses the reader by PackageExt(archive); other kinds fail with
//! "不支持的安装包格式: <ext>（支持 .zip / .tar.zst / .tar.xz）".
Result<void> ExtractWithProgress(const std::string& archive, const std::string& dest, const Progress& progress,
                                 const ExtractLimits& limits = {});

//! Progress counts bytes written against the uncompressed size of all file entries.
Result<void> ExtractZipWithProgress(const std::string& archive, const std::string& dest, const Progress& progress,
                                    const ExtractLimits& limits = {});
//! Progress counts compressed bytes consumed against the archive file's size.
Result<void> ExtractTarZSTWithProgress(const std::string& archive, const std::string& dest,
                                       const Progress& progress, const ExtractLimits& limits = {});
Result<void> ExtractTarXZWithProgress(const std::string& archive, const std::string& dest,
                                      const Progress& progress, const ExtractLimits& limits = {});

}  // namespace mv::archives
