/*
 * Holds the program's help as fixed text: two short synopses and the full help, which HelpText
 * builds from the first synopsis and one long raw string. Nothing here is computed from the option
 * parser or the copy code, so the text agrees with them only as long as both are changed together.
 * A new option, a changed limit or another exit status therefore needs an edit here as well as in
 * the code that carries it out.
 */
#include "usage.h"

namespace sliverton::cli {

// The adjacent literals are joined by the compiler with nothing between them, so each piece but
// the last ends in its own space; without it "SOURCE" and "FROM" would run together. The text ends
// without a line break, which lets HelpText go on from it and leaves the break to whoever prints
// it alone. The bar between --no-clobber and --resume reflects a rule in the code: RefuseResume
// turns the pair down as wrong usage. As a constant pointer to a literal it needs no set-up at
// start and can be read at any time.
const char* const kUsage =
    "usage: sliverton-cli [--quiet] [--no-clobber | --resume] [--rescue [--map FILE]] [--json] "
    "[--hash ALG[,ALG...]] [--verify] [--] "
    "SOURCE "
    "FROM TO "
    "DESTINATION";

// Unlike the other synopsis this one spans three lines, so its breaks and indents are part of the
// text. The second line is indented by 7 spaces, the width of "usage: ", and the third by 21, the
// width of "usage: sliverton-cli ", so the options line up under each other. It is not part of
// what HelpText returns; the help describes the partition forms in a section of its own, so a
// change to their options has to be made in both places. It too ends without a line break.
const char* const kPartitionUsage =
    "usage: sliverton-cli [--json] [--sector-size 512|4096] --partitions SOURCE\n"
    "       sliverton-cli [--quiet] [--no-clobber] [--json] [--hash ALG[,ALG...]] [--verify]\n"
    "                     [--sector-size 512|4096] --partition N SOURCE DESTINATION";

// Builds a new string on each call, which the caller owns. The synopsis is wrapped in std::string
// because two plain character pointers cannot be added. Several figures in the text repeat
// constants and rules kept elsewhere: the time left shown after a second is kSettleSeconds, the
// "refused" and "error" outcomes of --json are the words Run passes to PrintJson, the 64 for a
// refused --resume is what RefuseResume returns as Usage, and standard output that fails at the
// end is the Failed status of Output::Finish.
std::string HelpText() {
    // The line break right after the opening parenthesis belongs to the string: it ends the
    // synopsis, and the empty line after it sets the two apart. In a raw string backslashes and
    // quotes stand as typed, so the trailing backslash in the shell example is printed, while a
    // closing parenthesis directly followed by a double quote would end the text early. Figures to
    // check an edit against: "1MiB +512K" is the range 1048576 to 1572864, "1G 101G" is 100 GiB,
    // and a first difference at byte 5000 cuts a resumed file back to 4096, the start of its
    // 2048-byte block.
    return std::string(kUsage) + R"(

Copies the bytes of SOURCE from offset FROM up to, not including, offset TO
into a new file DESTINATION, and says how many bytes it wrote.

Arguments:
  SOURCE       the file to read from; it is never changed. "-" reads standard
               input: the FROM bytes before the slice are read and dropped
               (skipped where standard input is a file), and a stream that
               ends early is the end of the source. An http:// or https://
               address reads a file on a web server or in object storage
               (see Addresses)
  FROM         the offset of the first byte to copy; 0 is the first byte
  TO           the offset at which the copy ends (that byte is not copied),
               or +LENGTH for the LENGTH bytes from FROM on; a TO beyond the
               end of SOURCE copies up to its end
  DESTINATION  the file to create; an existing file of that name is replaced
               (see --no-clobber). "-" writes to standard output, which must
               not be a terminal; the outcome then goes to standard error
  A file named "-" is given as ./- (or after --, as ./-).

Offsets:
  A decimal number (4096), or hexadecimal after "$" or "0x" ($1000, 0x1000),
  optionally followed at once by a unit:
    K  KiB  1024          kB  1000
    M  MiB  1024^2        MB  1000^2
    G  GiB  1024^3        GB  1000^3
    T  TiB  1024^4        TB  1000^4
  Values go up to 9223372036854775807 (2^63 - 1); FROM + LENGTH too. A
  negative number is taken as an offset and refused as a position.

Addresses:
  Only the slice's bytes are asked for, in large ranged pieces read ahead
  over one connection. Every answer is checked: a 206 whose Content-Range
  names exactly the bytes asked for; a server that ignores ranges (200) is
  read from the start, the bytes before the slice dropped, and a message
  says so; any other answer ends the copy naming the address and the HTTP
  status (exit 1 at the first answer, 2 later). The first answer's ETag (or
  Last-Modified) goes with every later request as If-Range: an object that
  changes under the copy ends it, "SOURCE changed during the copy", exit 3,
  DESTINATION holding only bytes of the first version. A dropped connection,
  a 5xx or a time-out is retried from the last byte received, 6 attempts in
  all. Only http and https, also where a redirect leads, and https never to
  http; certificates are checked against the system's (CURL_CA_BUNDLE names
  another bundle); http_proxy, https_proxy and no_proxy are honoured. A user
  name and password in the address are shown as *** everywhere.
  --partitions and --partition N read an address's table from the ranges it
  occupies only (at most 32 MiB, tens of KiB for a GPT), checked as a file's,
  and copy the partition from the same version of the object; a server that
  ignores ranges is refused there. An MBR whose sector size only its file
  systems would tell is taken with 512 and marked unclear (give
  --sector-size): file systems are not looked for on a server.

Partitions of a disk image or a disk (MBR or GPT, 512- or 4096-byte sectors):
  sliverton-cli [--json] --partitions SOURCE
      lists the table: a line with its kind and sector size, then one line
      per partition: number, first byte, end byte (not copied), size, type
      and name, separated by tabs; with --json one object: kind,
      sector_size, partitions (number, first, end, size, type, name).
      Exit 1 when SOURCE has no table or one that does not add up (an entry
      past the disk or beyond 64-bit positions, a GPT entry array over
      4 MiB, a looping chain of logical partitions, overlaps)
  sliverton-cli [--quiet] --partition N SOURCE DESTINATION
      copies partition N (numbered as Linux does: logical partitions from 5
      on), exactly its bytes, from the table as read once; one that runs
      past the end of SOURCE gets what is there, and the outcome is a
      partial success (exit 2); an empty one, or one that starts past the
      end, is refused (exit 1)
  --sector-size 512|4096
      reads an image's MBR with that sector size. Without it the size is
      found from the table: a GPT tells it; for an MBR the size at which the
      partitions fit the image, or start with a file system, is taken, and
      where both sizes hold up the listing says that 512 was taken and
      --partition N asks for --sector-size

Options:
  -q, --quiet       no progress line on standard error
  -n, --no-clobber  never replace a DESTINATION that exists (not even a link
                    that leads nowhere): "Problem. DESTINATION exists", exit 1,
                    nothing changed; decided in one step with the creation
      --resume      go on where an earlier copy of the same slice into
                    DESTINATION stopped (Ctrl+C, a kill, a crash, a full
                    disk): its last 16 MiB are compared with SOURCE; where
                    they match the copy goes on after them, where they stop
                    matching (the tail a crash leaves) DESTINATION is cut
                    back to the 2048-byte block of the first difference and
                    the copy goes on from there. Refused with "Problem.",
                    exit 1, nothing changed: a DESTINATION longer than the
                    slice, or whose first byte compared already differs
                    (not a copy of this slice). A missing DESTINATION is an
                    ordinary copy, a finished one "Succeeded. 0 bytes have
                    been written.", so a retry loop needs no other test.
                    The outcome counts this run's bytes; standard error (and
                    resumed_from in --json) says how many were kept. The
                    bytes before the 16 MiB compared are trusted unread;
                    --verify reads all of them back and compares them with
                    SOURCE. With --hash the digests are the whole slice's
                    (the kept bytes read back from DESTINATION first).
                    DESTINATION must be a regular file or missing
      --rescue      for a failing SOURCE: a read that fails does not end the
                    copy. It is read again in pieces of SOURCE's sector size
                    (a disk's logical sector, 512 bytes for a file); each
                    piece that reads is written at its offset, one that does
                    not is left unwritten (zeros in DESTINATION). After a run
                    of failed pieces the first pass skips ahead, further each
                    time, and a last pass comes back to what it skipped,
                    sector by sector. "Partial success. N bytes have been
                    written." (exit 2) when any byte could not be read, then
                    one line on standard error with their count and the first
                    stretches of SOURCE that could not be read, as [first,
                    end); "Succeeded." when every byte was read in the end.
                    With --json: unreadable (every stretch as [first, end)),
                    unreadable_bytes, failed_reads, failed_reads_first_pass,
                    already_there. Also with --partition N and --resume (the
                    bytes --resume keeps count as read). Not with --hash or
                    --verify (hash DESTINATION afterwards), nor with "-" or a
                    FIFO or a character device as SOURCE or DESTINATION
      --map FILE    with --rescue: the state of the rescue in GNU ddrescue's
                    mapfile format, positions being SOURCE's offsets, written
                    anew in one step every 2 seconds and at the end. A FILE
                    that exists is gone on with: only what it does not mark
                    finished is read, into DESTINATION as it is. A map of
                    another slice or of a source of another size is refused
                    (exit 1). ddrescue -i FROM -o 0 -s LENGTH SOURCE
                    DESTINATION FILE continues the same slice (and a map it
                    left is gone on with here)
      --json        one JSON object on standard output at the end instead of
                    the outcome line: source, destination, from, to,
                    bytes_written, outcome ("succeeded", "partial", "refused",
                    "error"), notice, messages (every other notice), seconds;
                    digests (by name) with --hash, verified with --verify,
                    resumed_from (bytes kept) with --resume.
                    Bytes of a name that are not UTF-8 are written as U+FFFD
      --hash ALG[,ALG...]
                    the digests of the bytes written, computed while they
                    are copied: after "Succeeded." one line per ALG on
                    standard output, "HEX  DESTINATION" as sha256sum and its
                    kin print and check them (sha256sum -c). ALG: md5, sha1,
                    sha256, sha512, blake2b-512. After a partial success the
                    digests of the bytes written go to standard error, said
                    to be such; after a refusal or an error, none
      --verify      after the copy, read DESTINATION back from its disk and
                    compare its digest (sha256 without --hash) with the one
                    computed while copying: "DESTINATION differs from the
                    slice of SOURCE after writing", exit 3, when they differ
                    (also when a file came back longer or shorter than the
                    bytes written). DESTINATION must be a file or a disk: a FIFO, a device
                    or standard output is refused (exit 64) before anything
                    is copied
  -h, --help        show this help
      --version     show the version
  --                end of options (for names that start with a dash)

  The progress line (standard error on a terminal only) shows the percentage,
  the bytes written of the total, the rate and, after a second, the time left.

Outcome:
  "Succeeded." and "Partial success." go to standard output (to standard
  error when DESTINATION is standard output itself), every other notice and
  error to standard error, each as one line. The outcome is told once the
  bytes are on DESTINATION's disk.
  Ctrl+C, SIGTERM or SIGHUP stops the copy at its next block: DESTINATION
  holds exactly the bytes the line "sliverton-cli: stopped: ..." counts
  (--resume goes on from there), and the program then ends by that signal
  (exit status 130, 143 or 129 in a shell). A second one ends it at once.
  A rescue stopped so saves its map first; --rescue --map FILE goes on.

Exit status:
  0   succeeded: all bytes of the slice that SOURCE holds were written
  1   refused by a check (positions, names, files); nothing was copied
  2   partial success: a read failed, DESTINATION holds the bytes before it
      (with --rescue: every byte that could be read, at its offset)
  3   any other error: an offset that is not valid (the message names FROM
      or TO and the text), an I/O error (named with its file), or standard
      output that could not take the outcome
  64  wrong usage: unknown option, not four arguments, DESTINATION "-" on a
      terminal, or "-" as DESTINATION with --no-clobber or --json; an
      unknown digest, or --verify of a DESTINATION that can't be read back;
      --resume with --no-clobber, into "-" or into anything but a regular
      file, or with --verify of SOURCE "-"; --map without --rescue, and
      --rescue with --hash, --verify, or "-", a FIFO or a character device;
      also the partition options in a build that cannot read partition tables

Examples:
  sliverton-cli disk.img 1MiB +512K part.bin
      copies the 512 KiB that start 1 MiB into disk.img
  sliverton-cli disk.img 0 0x200 mbr.bin
      copies the first 512 bytes (bytes 0 to 511)
  sliverton-cli --hash sha256 --verify disk.img 1MiB +512K part.bin |
    tail -n +2 > part.sha256
      the same slice, checked on its disk, and its checksum line (after the
      outcome line) kept for a later sha256sum -c part.sha256
  until sliverton-cli --resume disk.img 1G 101G /media/stick/part.bin; do
    sleep 10; done
      copies 100 GiB to a stick, going on where each try stopped
  sliverton-cli --rescue --map part.map --partition 2 /dev/sdb part.img
      partition 2 off a failing disk: every sector that reads, the rest
      zeros and listed in part.map; run again later to retry what is left
  curl -s https://example.org/disk.img | sliverton-cli - 512 +1M - | xxd
      the MiB after the first 512 bytes of a download, in a pipeline
  sliverton-cli --hash sha256 'https://bucket.example.org/vm.img?X-Amz-...' \
    1MiB +20G root.img
      20 GiB of an object in storage through a presigned address, only those
      bytes downloaded
)";
}

}  // namespace sliverton::cli
