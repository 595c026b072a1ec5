/*
 * Finds the text of a numbered message by walking one constant table from the top until the number
 * matches. The texts are more than error messages: questions, dialog titles, prompts and short
 * labels such as "Mono" share the same number space. The lookup hands back the raw text, so
 * filling in the placeholders is left to the caller. Nothing is allocated or changed at run time,
 * so a lookup needs no setup and can be made at any moment, even when memory has run out.
 */
#include "resources/StringTable.h"

namespace {

// A macro and not a constant, because the compiler joins neighbouring string literals into one,
// and that works only with a literal. Messages 2 and 3 both use it, so a change here alters both.
// It brings its own full stop: message 3 ends with it, while message 2 goes on after it with two
// spaces and a new sentence. Keep a percent sign out of it, since the messages around it carry %s
// placeholders.
#define SUPPORT_LINE "the Sonival project's issue tracker."

// One row of the table: the number is the search key, the text a string literal that lives as long
// as the program. The number and order of the placeholders in a text are a contract with the code
// that fills them in, and nothing here checks it. Message 118, for example, takes the file name,
// then its frame count, then the limit, all three as %s, so the counts must arrive as text.
// Message 117 alone has a %d and needs an integer. When rewording a text, keep its placeholders in
// the same order and of the same kind.
struct TEntry {
    int number;
    const char* text;
};

// A message keeps its number for good: users quote it. A new message takes
// a new number.
constexpr TEntry Table[] = {
    {1, "Sorry, feature \"%s\" is not implemented in this version"},
    {2, "Sorry, Internal failure \"%s\"\n\nIf you can reproduce this error, please call customer support at "
        SUPPORT_LINE "  You should save your edited files now, before proceeding."},
    {3, "Sorry, A \"pure-virtual\" function was called from \"%s\"\n Please call cusrtomer support at " SUPPORT_LINE},
    {10, "No file \"%s\" exists"},
    {11, "File \"%s\" is not a WAVE audio file."},
    {12, "File \"%s\" is not a WAVE audio file: it is another kind of RIFF file."},
    {13, "File \"%s\" is not a complete WAVE audio file: it has no format description."},
    {14, "File \"%s\" is not a complete WAVE audio file: it has no samples."},
    {15, "Wave file contains no data \"%s\""},
    {16, "Unable to close file \"%s\""},
    {17, "File \"%s\" is empty."},
    {18, "Unable to seek to desired position in file \"%s\""},
    {19, "Unable to read data from file \"%s\""},
    {20, "Unable to create RIFF chunk for file \"%s\""},
    {21, "Insufficient disk-space to complete operation on file \"%s\", %s KB required"},
    {30, "Reading or writing the structure of a wave file failed: \"%s\""},
    {40, "Unable to allocate memory"},
    {41, "Unable to lock global memory"},
    {42, "Unable to unlock global memory"},
    {43, "Unable to allocate global memory"},
    {44, "Unable to free global memory"},
    {45, "Unable to open clipboard"},
    {46, "Unable to start recorder application \"%s\""},
    {50, "No waveform devices in system"},
    {60, "Internal Error: No error handler specified to Associate()"},
    {61, "Internal Error: No _this object"},
    {70, "Unable to rewind output of wave file"},
    {71, "Unable to restart output of wave file"},
    {72, "Unable to find position of current output device"},
    {73, "Unable to unprepare output device header during cleanup"},
    {100, "The file \"%s\"\n will be overwritten with new data"},
    {101, "The file \"%s\"\n has been copied into other files in your workspace, or into the clipboard.\n\n"
          "If you continue with this save (YES) files referencing this file will be affected.  "
          "The safe fhing is to answer no, and save the file using a different name."},
    {102, "The file \"%s\" has been modified.\nDo you wish to save it at this time?"},
    {103, "Unable to complete write of \"%s\". "},
    {104, "Temporary file \"%s\" was created"},
    {105, "Unable to rename file \"%s\""},
    {106, "Unable to remove file \"%s\""},
    {107, "You have already saved data to \"%s\".  Are you sure you want to overwrite the previous save?"},
    {108, "Do you want to delete \"%s\"?\n\nNote: if you are currently editing this file, you must not delete it "
          "since it, and files it is pasted into will become unreadable!"},
    {109, "Unexpected buffer identifier in module \"%s\""},
    {110, "The name of the application is blank, and Profile information cannot be loaded as a result."},
    {111, "Copying of data between multiple instances of Sonival is not supported in this version.  "},
    {112, "The source and destination file formats are not compatible.  "
          "The results of this operation may be undesirable.  "},
    {113, "File \"%s\" contains no data."},
    {114, "Unable to write profile entry \"%s\" = \"%s\" to profile file \"%s\"."},
    {115, "Unable to copy data from file \"%s\" into the clipboard."},
    {116, "Unable to cut, delete, or silence data from file \"%s\", since doing so would leave the file "
          "completely empty."},
    {117, "The Waveform driver for this soundcard uses an unknown time format (wType == %d).  "
          "Sonival cannot compute an accurate current play position."},
    {118, "\"%s\" cannot be saved: it has %s sample frames, and a wave file holds at most %s."},
    {119, "Unable to paste: \"%s\" would grow past %s sample frames, the most a document can hold."},
    {120, "The file \"%s\" has become shorter since it was opened. The missing part plays and saves as silence."},
    {121, "The file \"%s\" has been replaced or changed by another program since it was opened or saved here.\n\n"
          "Do you want to overwrite it?"},
    {122, "Unable to paste into \"%s\": the pasted samples are in another format, and they could not be converted "
          "to this file's format in the cache folder \"%s\"."},
    {123, "The clipboard holds damaged Sonival data, which cannot be pasted: %s."},
    {124, "No recorder program is set up. Name one in the setting \"RecorderApplication\" of the section "
          "[Sonival.TWaveWindow] in Sonival.ini."},
    {125, "\"%s\" is a folder, not a file."},
    {126, "The samples pasted into \"%s\" have a sample rate of %s Hz and the file has %s Hz. They went in as they "
          "are, not resampled, so they play at another speed than they were recorded at."},
    {127, "\"%s\" is being saved by another program. It was not changed; save again once that program is done."},
    {128, "Unable to complete write of \"%s\": the file \"%s\" that it takes samples from was cut short by "
          "another program while it was read. Nothing was written."},
    {129, "\"%s\" is not a regular file (it is a device, a pipe or a socket), so it cannot be opened as a wave "
          "file."},
    {130, "File \"%s\" is larger than the 32-bit sizes in its header can count. It opens with the "
          "%s bytes of samples found in the file."},
    {131, "File \"%s\" cannot be opened: it holds %s sample frames, and a document holds at most %s."},
    {132, "File \"%s\" has %s channels. This window shows and plays mono and stereo files only; sonival-edit "
          "opens, edits and saves files of up to 32 channels."},
    {133, "The clipboard holds %s channels and \"%s\" has %s. Mix every channel into the document's, or take "
          "only its first ones?"},
    {145, "\"%s\" is not a regular file (it is a device, a pipe or a socket), so a save does not write over it. "
          "Save under another name."},
    {146, "The file \"%s\" is write-protected.\n\nReplace it with the new data anyway?"},
    {147, "Saving \"%s\"..."},
    {150, "\"%s\" has no markers or regions, so there is nothing to save as regions."},
    {151, "A marker's name cannot be empty. The marker keeps its name \"%s\"."},
    {152, "%s of %s files were saved in the folder \"%s\"."},
    {153, "\"%s\" is not a folder, so no region was saved."},
    {154, "\"%s\" is the file being edited, so that region was not saved over it."},
    {160, "Gain"},
    {161, "Gain in dB, from -96 to +48:"},
    {162, "Normalize"},
    {163, "Peak level in dBFS, from -96 to 0:"},
    {164, "Splice Fade"},
    {165, "Splice fade in ms, 0 (off) to 1000:"},
    {166, "\"%s\" is not a number from %s to %s. Nothing was changed."},
    {167, "\"%s\" is silent where it was to be normalized, so it has no peak to raise. Nothing was changed."},
    {168, "Unable to read the samples of \"%s\" to find their peak. Nothing was changed."},
    {169, "No gain brings the peak of \"%s\" to %s dBFS. Nothing was changed."},
    {200, "Rename File"},
    {201, "Rename \"%s\" to:"},
    {202, "Are you sure you want to save \"%s\" in Fast-Forward mode.  If not, then press NO, and play the file "
          "in normal mode before saving it."},
    {203, "Rename Marker"},
    {204, "Rename marker \"%s\" to:"},
    {205, "Save Regions into Folder"},
    {206, "Markers"},
    {1000, "8 bits"},
    {1001, "16 bits"},
    {1002, "11.025 kHz"},
    {1003, "22.05 kHz"},
    {1004, "33.075 kHz"},
    {1005, "44.1 kHz"},
    {1006, "Mono"},
    {1007, "Stereo"},
    {1008, ">"},
    {1009, ">>"},
    {1010, "24 bits"},
    {1011, "32 float"},
    {1012, "Mix"},
    {1013, "First channels"},
    {1014, "%s ch, all channels"},
    {1015, "%s ch, down-mix to stereo"},
    {180, "\"%s\" is no longer there, so it was taken off the list of recent files."},
    {181, "Select Window"},
    {148, "Nothing was saved: the old file could not be kept as \"%s\""},
    {190, "\"%s\" is not a position: type sample frames (22 050) or a time (1:02.500). Nothing was changed."},
    {191, "The range from frame %s to frame %s does not lie within the document's %s frames. Nothing was changed."},
    {170, "Finding the peak of \"%s\"..."},
};

} // namespace

// The returned pointer leads straight into the table's literal, so the caller must neither free it
// nor write to it, and may keep it for as long as it likes. Two calls with the same number give
// the same pointer.
const char* LoadMessageString(int number)
{
    // The search has to be linear, because the rows are not sorted: 180, 181, 148, 190, 191 and
    // 170 stand after 1015. A binary search would miss some of them. Looking up 170 passes every
    // other row first, which costs little in a table of this size. In return, a new row can go
    // anywhere in the table.
    for (const TEntry& entry : Table) {
        // The first match wins. If a number were given to two rows, the later one would never be
        // found and no error would show it, so check that a number is unused before adding it.
        if (entry.number == number)
            return entry.text;
    }
    // The numbers have gaps, so this is reached for 4 or 149 as well as for zero and negative
    // numbers. The result is a null pointer and not an empty text, so a caller with a number that
    // may be unknown has to test it before formatting or showing it.
    return nullptr;
}
