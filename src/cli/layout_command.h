#pragma once
// `layout DIR [SUITE|ID…]`: an offline layout of a selection, to carry to a machine without
// a network. DIR gets the catalogue's bytes unchanged as manifest.json (its signature beside
// it as manifest.json.minisig) and each selected package in packages/ under the file name of
// its address; a catalogue loaded from DIR/manifest.json then installs from there.
#include "cli/exit_status.h"
#include "cli/session.h"

namespace mv::cli {

//! Without SUITE or ID every component of the catalogue goes in. A second run keeps what is
//! there with the right digests and fetches the rest.
ExitStatus RunLayout(Session& s);

}  // namespace mv::cli
