/*
 * Checks how the channels of a wave file get their display names. Track and Ixml build iXML text,
 * and a table of cases feeds it with a channel count and a speaker mask straight into
 * TChannelNames::Names. A second test puts a track on either side of the read bound. The last one
 * writes a real file, opens it with TRiffWave and lets TChannelNames::ForFile find both sources
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TChannelNames.h"
#include "wave/TRiffWave.h"

namespace {

using TNames = std::vector<std::string>;

// Index and name go in unescaped, so a case can pass "-1", an entity or a CDATA section just as it
// would stand in a file.
std::string Track(const std::string& index, const std::string& name)
{
    return "<TRACK><CHANNEL_INDEX>" + index + "</CHANNEL_INDEX><INTERLEAVE_INDEX>" + index +
           "</INTERLEAVE_INDEX><NAME>" + name + "</NAME></TRACK>";
}

// TRACK_COUNT says 8 however many tracks are given, so the expected names must not depend on the
// count being right.
std::string Ixml(const std::string& tracks)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><IXML_VERSION>1.5</IXML_VERSION><TRACK_LIST>"
           "<TRACK_COUNT>8</TRACK_COUNT>" +
           tracks + "</TRACK_LIST></BWFXML>";
}

} // namespace

// iXML names a channel where it can; the mask names the speaker; "Ch n" is the rest.
TEST(TChannelNamesTest, NamesComeFromTheTrackListThenTheMaskThenTheNumber)
{
    // Longer than the name bound. The other cut case has 39 + 2 bytes: a bound of 40 falls inside
    // the two-byte character, which is then dropped whole.
    const std::string longName(60, 'x');
    // Mask bits go to the channels from the lowest up: 0x60F has bits 0-3, 9 and 10, so channels 5
    // and 6 are SL and SR. In 0x80000003, bit 31 has no known name and the third channel falls
    // back to Ch 3.
    const struct {
        const char* what;
        int channels;
        std::uint32_t mask;
        // A std::string, as the case that is not XML starts with a NUL byte, where a C string
        // would end at once.
        std::string ixml;
        TNames expected;
    } cases[] = {
        {"no mask, no iXML", 3, 0, "", {"Ch 1", "Ch 2", "Ch 3"}},
        {"5.1", 6, 0x3F, "", {"FL", "FR", "FC", "LFE", "BL", "BR"}},
        {"5.1 side", 6, 0x60F, "", {"FL", "FR", "FC", "LFE", "SL", "SR"}},
        {"every known speaker", 18, 0x3FFFF, "",
         {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC", "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC",
          "TBR"}},
        {"fewer mask bits than channels", 4, 0x3, "", {"FL", "FR", "Ch 3", "Ch 4"}},
        {"a bit past the known speakers", 3, 0x80000003, "", {"FL", "FR", "Ch 3"}},
        {"iXML names every track", 3, 0x7, Ixml(Track("1", "Boom") + Track("2", "Lav 1") + Track("3", "Lav 2")),
         {"Boom", "Lav 1", "Lav 2"}},
        {"iXML names some, the mask the rest", 3, 0x7, Ixml(Track("2", "Lav")), {"FL", "Lav", "FC"}},
        {"tracks out of order", 2, 0, Ixml(Track("2", "B") + Track("1", "A")), {"A", "B"}},
        {"the first track of a channel wins", 2, 0, Ixml(Track("1", "A") + Track("1", "Z")), {"A", "Ch 2"}},
        {"entities and references, no others", 2, 0, Ixml(Track("1", "R&amp;D &lt;1&gt; &#65;&#x42;") +
                                                          Track("2", "&ext; &#0; &amp")),
         {"R&D <1> AB", "&ext; &#0; &amp"}},
        {"CDATA", 1, 0, Ixml(Track("1", "<![CDATA[a<b]]>")), {"a<b"}},
        {"blanks and controls tidied", 1, 0, Ixml(Track("1", "\n  Boom\tL  \r\n")), {"Boom L"}},
        {"a long name cut", 1, 0, Ixml(Track("1", longName)), {std::string(TChannelNames::MaxNameBytes, 'x')}},
        {"a long name cut between characters", 1, 0, Ixml(Track("1", std::string(39, 'y') + "\xC3\xA9")),
         {std::string(39, 'y')}},
        {"an empty name", 1, 0x4, Ixml(Track("1", "  ")), {"FC"}},
        {"indexes out of range or not numbers", 2, 0,
         Ixml(Track("0", "zero") + Track("3", "three") + Track("-1", "minus") + Track("1x", "junk") +
              Track("99999999999", "huge")),
         {"Ch 1", "Ch 2"}},
        {"no track list closed", 2, 0, "<BWFXML><TRACK_LIST>" + Track("1", "A"), {"Ch 1", "Ch 2"}},
        {"a track not closed", 2, 0,
         "<BWFXML><TRACK_LIST>" + Track("1", "A") + "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME>B</NAME>"
                                                    "</TRACK_LIST>",
         {"A", "Ch 2"}},
        {"a track without a name", 2, 0,
         Ixml("<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX></TRACK>" + Track("2", "B")), {"Ch 1", "B"}},
        {"not XML at all", 2, 0x3, std::string("\0\xFF<<<&&&", 9), {"FL", "FR"}},
        {"names outside a track list", 1, 0, "<NAME>X</NAME>" + Track("1", "Y"), {"Ch 1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TChannelNames::Names(c.channels, c.mask, c.ixml), c.expected) << c.what;
}

// Only the first MiB of a huge iXML chunk is looked at.
TEST(TChannelNamesTest, AHugeTrackListIsReadOnlyAsFarAsTheBound)
{
    std::string filler(TChannelNames::MaxIxmlBytes, ' ');
    EXPECT_EQ(TChannelNames::Names(1, 0, Ixml(filler + Track("1", "A"))), (TNames{"Ch 1"}));
    // Here the track itself is within the bound but the closing tag of the list is not, and an
    // unclosed list names nothing.
    EXPECT_EQ(TChannelNames::Names(1, 0, Ixml(Track("1", "A") + filler)), (TNames{"Ch 1"}))
        << "the list's end lies past the bound";
    // Without the filler the same track is found, so it is the length alone that hides it above.
    EXPECT_EQ(TChannelNames::Names(1, 0, Ixml(Track("1", "A"))), (TNames{"A"}));
}

// A file's names: its extensible mask and its iXML chunk.
TEST(TChannelNamesTest, AFileGivesItsMaskAndItsTrackNames)
{
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    const TTempDir dir;
    TBytes format = Extensible(4, 16, 1);
    // The mask lies 20 bytes into an extensible format body; 0x33 sets bits 0, 1, 4 and 5.
    PutLE32(format, 20, 0x33); // FL FR BL BR
    const std::string ixml = Ixml(Track("3", "Rear L"));
    const TBytes file = Riff({Chunk("fmt ", format), Chunk("iXML", TBytes(ixml.begin(), ixml.end())),
                              Chunk("data", TBytes(4 * 2 * 10, 0))});
    WriteBytes(dir.File("q.wav"), file);
    TRiffWave wave(dir.File("q.wav").c_str(), &owner);
    ASSERT_EQ(owner.Status, 0);
    // Channel 3 would be BL by the mask; its iXML name wins and the others keep theirs.
    EXPECT_EQ(TChannelNames::ForFile(wave), (TNames{"FL", "FR", "Rear L", "BR"}));
    EXPECT_TRUE(boxes.boxes.empty());
}
