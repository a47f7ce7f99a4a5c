// Serial channels: GPIO bit streams and their flush at the frame's end, the
// overflow, SPI loop-back, dropped file and picture reads, PCM bytes into
// the ring, parameter texts and channel numbers a cart may give.
#include "console/mem.h"
#include "console/serial.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "tests/support/console_state.h"
#include "vm/lua.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A fresh console and serial state: no records, buffers emptied as at the
// start of a run.
class Serial : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        for (SerialChannel *&c : serial_channel) {
            kesh_free(c);
            c = nullptr;
        }
        serial_init_runtime();
        reset_serial_file_buffers();
        pstate.message_text[0] = 0;
    }
    void TearDown() override
    {
        serial_init_runtime();
        ConsoleTest::TearDown();
    }
    static void put(int address, std::vector<int> bytes)
    {
        for (size_t i = 0; i < bytes.size(); i++)
            poke(address + (int)i, bytes[i]);
    }
    // The GPIO streams of the frame as (channel, bit count, data bytes).
    static std::vector<std::vector<int>> streams()
    {
        std::vector<std::vector<int>> out;
        int at = 0;
        while (at + 4 <= gpio_pos0) {
            const int channel = gpio_out[at] | gpio_out[at + 1] << 8;
            // The open stream's count is written when it closes.
            const int bits = at + 2 == gpio_blen_pos && gpio_bpos > 0
                                 ? gpio_bpos
                                 : gpio_out[at + 2] | gpio_out[at + 3] << 8;
            at += 4;
            const int n = channel == 255 ? 2 : (bits + 7) / 8;
            std::vector<int> s = {channel, bits};
            for (int i = 0; i < n; i++)
                s.push_back(gpio_out[at + i]);
            at += n;
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(Serial, GpioStreamsJoinPerChannelAndFlushTheirLastByte)
{
    put(0x4300, {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(write_to_serial_channel(3, 0x4300, 8), 8);
    EXPECT_EQ(write_to_serial_channel(3, 0x4301, 8), 8);  // the same stream
    EXPECT_EQ(write_to_serial_channel(4, 0x4302, 8), 8);
    EXPECT_EQ(write_to_serial_channel(3, 0x4303, 4), 4);  // a third stream
    serial_end_frame();  // closes the open stream before the walk
    EXPECT_EQ(peek(ADDR_GPIO + 3), 0x04);  // the last byte of the last channel-3 stream
    EXPECT_EQ(peek(ADDR_GPIO + 4), 0x33);
    EXPECT_EQ(gpio_pos0, 0);
    EXPECT_EQ(last_gpio_channel, -1);
    EXPECT_EQ(gpio_out[0], 0);  // cleared

    // Before the flush, the layout: channel, bits, data.
    put(0x4300, {0x11, 0x22, 0x33, 0x44});
    write_to_serial_channel(3, 0x4300, 8);
    write_to_serial_channel(3, 0x4301, 8);
    write_to_serial_channel(4, 0x4302, 8);
    write_to_serial_channel(3, 0x4303, 4);
    write_to_serial_channel(3, 0x4303, 0);  // 0 bits: nothing
    serial_end_frame();
    put(0x4300, {0x1F});
    write_to_serial_channel(0, 0x4300, 5);
    write_to_serial_channel(255, 0x4300, 80);
    write_to_serial_channel(255, 0x4300, 24);
    write_to_serial_channel(7, 0x4300, 3);
    std::vector<std::vector<int>> s = streams();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], (std::vector<int>{0, 5, 0x1F}));  // five 1-bits
    EXPECT_EQ(s[1], (std::vector<int>{255, 16, 10, 0}));  // the byte count alone
    EXPECT_EQ(s[2], (std::vector<int>{255, 16, 3, 0}));   // 255 always starts anew
    EXPECT_EQ(s[3], (std::vector<int>{7, 3, 0x07}));
    serial_end_frame();
    EXPECT_EQ(peek(ADDR_GPIO), 0x1F);
    EXPECT_EQ(peek(ADDR_GPIO + 7), 0x07);  // bits 0-2 of 0x1F
    EXPECT_TRUE(serial_channel[255]->used);
}

TEST_F(Serial, BitsFollowEachOtherAcrossBytesLowBitFirst)
{
    // 3 bits of 0b101, then 7 bits of 0b1100110 from a second byte: the
    // stream is 1,0,1, 0,1,1,0,0,1,1 -> byte 0 = 0b00110101, byte 1 = 0b11.
    put(0x4300, {0x05, 0x66});
    write_to_serial_channel(9, 0x4300, 3);
    write_to_serial_channel(9, 0x4301, 7);
    std::vector<std::vector<int>> s = streams();
    serial_end_frame();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0][2], 0x35);
    EXPECT_EQ(s[0][3], 0x03);
    EXPECT_EQ(peek(ADDR_GPIO + 9), 0x03);
    // A transfer from the top of memory wraps to address 0.
    poke(0xFFFF, 0x81);
    poke(0x0000, 0x7E);
    write_to_serial_channel(1, 0xFFFF, 16);
    serial_end_frame();
    EXPECT_EQ(peek(ADDR_GPIO + 1), 0x7E);
}

TEST_F(Serial, GpioChannelsAbove127ReachTheBytesAfterThePins)
{
    put(0x4300, {0xAB});
    write_to_serial_channel(200, 0x4300, 8);
    serial_end_frame();
    EXPECT_EQ(pstate.ram[ADDR_GPIO + 200], 0xAB);
    EXPECT_EQ(pstate.ram[ADDR_GPIO + 72], 0);  // not folded onto pin 72
}

TEST_F(Serial, OverflowAtTheLimitEmptiesTheOpenStream)
{
    // One stream of channel 1: header 4 bytes, then data from offset 4.
    // 262134 data bytes end exactly at the limit 262138.
    put(0x4300, {0xFF});
    ASSERT_EQ(write_to_serial_channel(1, 0x4300, 8), 8);
    ASSERT_EQ(write_to_serial_channel(1, 0x4300, 262133 * 8), 262133 * 8);
    EXPECT_EQ(gpio_pos0 + (gpio_bpos + 7) / 8, SERIAL_GPIO_LIMIT);
    EXPECT_EQ(pstate.message_text[0], 0);
    EXPECT_EQ(write_to_serial_channel(1, 0x4300, 1), 0);
    EXPECT_STREQ(pstate.message_text, "serial buffer overflow");
    EXPECT_EQ(gpio_bpos, 0);
    EXPECT_EQ(gpio_out[gpio_pos0], 0);  // its bytes cleared as well
    EXPECT_EQ(gpio_out[SERIAL_GPIO_LIMIT - 1], 0);
    // The next transfer starts again into zeros.
    put(0x4300, {0x01});
    EXPECT_EQ(write_to_serial_channel(1, 0x4300, 8), 8);
    serial_end_frame();
    EXPECT_EQ(peek(ADDR_GPIO + 1), 0x01);
    // A count near the top of int does not wrap past the test.
    EXPECT_EQ(write_to_serial_channel(2, 0x4300, 0x7FFFFFFF), 0);
    EXPECT_EQ(write_to_serial_channel(255, 0x4300, 0x7FFFFFF8), 0);
}

TEST_F(Serial, SpiLoopsBackAtMost32768Bytes)
{
    put(0x4300, {0x5A});
    EXPECT_EQ(write_to_serial_channel(0x100, 0x4300, 8), 8);
    EXPECT_EQ(peek(0x4300), 0x5A);
    EXPECT_EQ(spi_temp_buffer[0], 0x5A);
    EXPECT_EQ(write_to_serial_channel(0x101, 0x4300, 3), 3);  // one byte
    // 32768 bytes from 0x8000 wrap nowhere; more are cut there.
    for (int i = 0; i < 16; i++)
        poke(0x8000 + i * 0x800, i);
    EXPECT_EQ(write_to_serial_channel(0x100, 0x8000, 32768 * 8), 32768 * 8);
    EXPECT_EQ(spi_temp_buffer[32767], peek(0xFFFF));
    EXPECT_EQ(write_to_serial_channel(0x100, 0, 0x7FFFFFFF), 32768 * 8);
    EXPECT_TRUE(serial_channel[0x100]->used);
}

TEST_F(Serial, DroppedFileAndPictureAreReadToTheirEnds)
{
    uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    KeshStream *s = kesh_fopen_memory(data, 6);
    serial_set_dropped_file(s);
    kesh_fclose(s);
    EXPECT_EQ(get_serial_file_remaining(), 6);
    EXPECT_EQ(write_to_serial_channel(0x800, 0x4300, 2 * 8), 16);
    EXPECT_EQ(peek(0x4301), 2);
    EXPECT_EQ(write_to_serial_channel(0x800, 0x4300, 5), 5);  // under a byte: nothing moves
    EXPECT_EQ(get_serial_file_remaining(), 4);
    lua_reset_cpu_cycles();
    EXPECT_EQ(write_to_serial_channel(0x800, 0x4300, 10 * 8), 32);  // 10 asked, 4 left
    EXPECT_EQ(cpu_cycles_slice, 2 * 32 * 4);                       // spend_cpu(32 x 4)
    EXPECT_EQ(peek(0x4303), 6);
    EXPECT_EQ(get_serial_file_remaining(), 0);
    EXPECT_EQ(write_to_serial_channel(0x800, 0x4300, 8), 0);
    EXPECT_FALSE(serial_channel[0x800]->used);

    KeshBitmap *b = kesh_create_bitmap(3, 2, 8);
    for (int i = 0; i < 6; i++)
        b->pixels[i] = (uint8_t)(10 + i);
    serial_set_dropped_image_file(b);
    kesh_destroy_bitmap(b);
    EXPECT_EQ(get_serial_image_file_remaining(), 10);
    EXPECT_EQ(write_to_serial_channel(0x802, 0x4300, 12 * 8), 80);
    std::vector<int> got;
    for (int i = 0; i < 10; i++)
        got.push_back(peek(0x4300 + i));
    EXPECT_EQ(got, (std::vector<int>{3, 0, 2, 0, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(write_to_serial_channel(0x802, 0x4300, 8), 0);

    // A run start empties both; a 32-bit picture is refused as empty.
    reset_serial_file_buffers();
    EXPECT_EQ(get_serial_file_remaining(), 0);
    KeshBitmap *wide = kesh_create_bitmap(2, 2, 32);
    serial_set_dropped_image_file(wide);
    kesh_destroy_bitmap(wide);
    EXPECT_EQ(get_serial_image_file_remaining(), 0);
    serial_set_dropped_file(nullptr);
    EXPECT_EQ(get_serial_file_remaining(), 0);
}

TEST_F(Serial, PcmBytesQueueInTheRingAndWrap)
{
    put(0x4300, {128, 255});
    EXPECT_EQ(write_to_serial_channel(0x808, 0x4300, 16), 16);
    EXPECT_EQ(serial_sound_buffer_len.load(), 2);
    EXPECT_EQ(serial_sound_buffer[0], 128);
    EXPECT_EQ(serial_sound_buffer[1], 255);
    // 3000 more: the count takes them all, the ring keeps the last 2048 at
    // (2 + i) mod 2048.
    for (int i = 0; i < 3000; i++)
        poke(0x8000 + i, i & 255);
    EXPECT_EQ(write_to_serial_channel(0x808, 0x8000, 3000 * 8), 3000 * 8);
    EXPECT_EQ(serial_sound_buffer_len.load(), 3002);
    EXPECT_EQ(serial_sound_buffer[(2 + 2999) & 2047], 2999 & 255);
    EXPECT_EQ(serial_sound_buffer[(2 + 952) & 2047], 952 & 255);
    // The count stops at 2^31 - 1.
    serial_sound_buffer_len = 0x7FFFFFF0;
    write_to_serial_channel(0x808, 0x8000, 0x7FFFFFF8);
    EXPECT_EQ(serial_sound_buffer_len.load(), 0x7FFFFFFF);
    serial_init_runtime();
    EXPECT_EQ(serial_sound_buffer_len.load(), 0);
    EXPECT_EQ(b4_val, 128);
}

TEST_F(Serial, OtherChannelsMoveNothingButAreMarkedUsed)
{
    EXPECT_EQ(write_to_serial_channel(0x102, 0x4300, 8), 0);
    EXPECT_TRUE(serial_channel[0x102]->used);
    EXPECT_EQ(write_to_serial_channel(4095, 0x4300, 8), 0);
    EXPECT_TRUE(serial_channel[4095]->used);
}

TEST_F(Serial, ChannelsOutsideTheTableAreRefused)
{
    for (int channel : {-32768, -1, 4096, 32767, (int)0x80000000, 0x7FFFFFFF}) {
        EXPECT_EQ(write_to_serial_channel(channel, 0x4300, 8), 0) << channel;
        set_serial_parameters(channel, "freq:5");
        EXPECT_EQ(allocate_channel(channel), nullptr) << channel;
    }
    for (SerialChannel *c : serial_channel)
        EXPECT_EQ(c, nullptr);
    EXPECT_EQ(gpio_pos0, 0);
}

TEST_F(Serial, RecordsStartWithDefaultsAndARunZeroesThem)
{
    SerialChannel *c = allocate_channel(0x203);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(allocate_channel(0x203), c);
    EXPECT_EQ(c->channel, 0x203);
    EXPECT_EQ(c->high, 2);
    EXPECT_EQ(c->low, 3);
    EXPECT_EQ(c->dma, 10);
    EXPECT_EQ(c->freq, 800000);
    EXPECT_EQ(c->type, 0x100800);
    EXPECT_EQ(c->brightness, 55);
    EXPECT_EQ(c->invert, 0);
    EXPECT_EQ(c->leds, 0);
    write_to_serial_channel(0x203, 0, 8);
    EXPECT_EQ(c->used, 1);
    serial_init_runtime();
    EXPECT_EQ(c->freq, 0);  // defaults included
    EXPECT_EQ(c->used, 0);
    lua_reset_cpu_cycles();
    EXPECT_EQ(serial_return(5), 5);
    EXPECT_EQ(cpu_cycles_slice, 2 * 20);
}

TEST_F(Serial, ParameterTexts)
{
    struct Case {
        const char *text;
        int freq, dma, type, brightness, invert, leds;
    } cases[] = {
        {"freq:100,dma:3", 100, 3, 0x100800, 55, 0, 0},
        {"100", 100, 10, 0x100800, 55, 0, 0},
        {"5", 5, 10, 0x100800, 55, 0, 0},
        {"dma:3 leds:7", 800000, 3, 0x100800, 55, 0, 7},
        {"  brightness:9invert:1", 800000, 10, 0x100800, 9, 1, 0},
        {"type:-4 freq:99999999999", 2147483647, 10, -4, 55, 0, 0},
        // Capitals are no keys; the next key starts at a lower-case letter.
        {"Freq:1 DMA:2 leds:3", 800000, 10, 0x100800, 55, 0, 3},
        {"baud:9600 freq:7", 7, 10, 0x100800, 55, 0, 0},  // an unknown key is skipped
        {"freq 7", 800000, 10, 0x100800, 55, 0, 0},               // no ':': the end
        {"freq: 7", 800000, 10, 0x100800, 55, 0, 0},              // the value is in the token
        {"", 800000, 10, 0x100800, 55, 0, 0},
    };
    int channel = 20;
    for (const Case &k : cases) {
        set_serial_parameters(channel, k.text);
        SerialChannel *c = serial_channel[channel++];
        ASSERT_NE(c, nullptr) << k.text;
        EXPECT_EQ(c->freq, k.freq) << k.text;
        EXPECT_EQ(c->dma, k.dma) << k.text;
        EXPECT_EQ(c->type, k.type) << k.text;
        EXPECT_EQ(c->brightness, k.brightness) << k.text;
        EXPECT_EQ(c->invert, k.invert) << k.text;
        EXPECT_EQ(c->leds, k.leds) << k.text;
        EXPECT_EQ(c->used, 0) << k.text;
    }
}

TEST_F(Serial, LongParameterTextsAndTheUsedRule)
{
    // 2000 characters: a key past the 1023rd character of a token is not
    // seen, keys after a separator are.
    std::string text = "leds:1," + std::string(1990, '-') + "dma:4";
    set_serial_parameters(30, text.c_str());
    EXPECT_EQ(serial_channel[30]->leds, 1);
    EXPECT_EQ(serial_channel[30]->dma, 4);
    std::string one_token = std::string(1100, 'x') + ":5";
    set_serial_parameters(31, one_token.c_str());
    EXPECT_EQ(serial_channel[31]->freq, 800000);
    // A channel used in this run ignores the text; a run start lifts that.
    write_to_serial_channel(30, 0, 8);
    set_serial_parameters(30, "dma:9");
    EXPECT_EQ(serial_channel[30]->dma, 4);
    serial_init_runtime();
    set_serial_parameters(30, "dma:9");
    EXPECT_EQ(serial_channel[30]->dma, 9);
    // A long text of many short pairs is read to its end.
    std::string many;
    for (int i = 0; i < 20000; i++)
        many += "leds:" + std::to_string(i) + ",";
    set_serial_parameters(32, many.c_str());
    EXPECT_EQ(serial_channel[32]->leds, 19999);
}

}  // namespace
