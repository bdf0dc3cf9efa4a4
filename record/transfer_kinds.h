// What a transfer was, how it ended, at which timing and what its addresses were, as the record
// names them. The record's own words for these ("F1", "write-file", "ok", "design", "PUBLIC" ...)
// belong to its file and its exports (record/transfer_record.h); everything else uses these names.
#pragma once

namespace pgm {

// F1 and F2 of the full screen, --write-file, --read-file, --verify, and a pager of a batch.
enum class record_operation { f1, f2, write_file, read_file, verify, batch };

enum class transfer_result {
    ok,           // verified; a read: done
    fail,         // read back different; a read: no pager answered
    supply,       // no supply: nothing sent
    interrupted,  // stopped during the transfer
    unknown,      // a claim: the write was about to start and its end was never recorded
    released,     // a claim freed by hand after the operator checked the pager
};

// Why a transfer did not end ok, as far as the program can tell; none for ok and for a claim.
enum class failure_cause {
    none,
    no_supply,           // the supply line was low: nothing sent
    no_acknowledge,      // the memory did not acknowledge: no pager, or a cable fault
    kept_old_contents,   // the memory acknowledged but kept its old contents: write-protected?
    decoder_silent,      // the decoder did not answer
    read_back_differs,   // some bytes or bits read back different
    stopped,             // stopped by the operator or a signal
    interface_lost,      // the interface itself went away (an adapter unplugged)
};

// The interface timing a result came from: the design's, or --fast for a write that verified fast.
enum class transfer_timing { design, fast };

// An address's type (msgtype 0 or 1) and whether the pager listens to it (pnenable 0 or 1).
enum class address_type { private_address, public_address };
enum class address_activation { inactive, active };

}  // namespace pgm
