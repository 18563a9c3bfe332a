#pragma once
// Replacing a product folder by a tree built beside it, in an order a kill cannot turn into a
// mix of two versions: the old folder is renamed aside with its stamp, the new tree (which has
// none) is renamed in, the old one removed, and the new stamp written last.
#include <string>

#include "base/error.h"

namespace mv::patchswap {

//! The scratch folder a new tree is built in, and the name the old tree is renamed to: both
//! beside target (same file system, so the renames never copy).
std::string ScratchFolder(const std::string& target);
std::string AsideFolder(const std::string& target);

//! Puts a product folder that a cut-off swap left behind back to one whole tree: an old tree
//! renamed aside with nothing in its place goes back; a scratch tree is removed, and so is an
//! old tree once a new one is in place. The old tree comes back under its own stamp, so the
//! next upgrade can take the patch again; a new tree that was cut off before its stamp has
//! none, so it lists as needing an update and the next upgrade installs the full package over
//! the same files. Nothing to do is success.
Result<void> Recover(const std::string& root, const std::string& target);
//! A scratch or an old tree of target's lies beside it: a swap runs or was cut off.
bool HasLeftovers(const std::string& target);

//! Swaps the complete, synced tree in ScratchFolder(target) in for target and writes the
//! stamp for version. A failure before the new tree is in puts the old one back, with its stamp.
Result<void> SwapIn(const std::string& root, const std::string& target, const std::string& version);

}  // namespace mv::patchswap
