// Hand assembly of compressed code streams for the tests, written from the
// formats' element tables and independent of the encoder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A pxa stream, element by element.
struct PxaStreamBuilder {
    enum CopyForm { NEAR, MIDDLE, FAR };

    std::vector<uint8_t> bytes = {0, 'p', 'x', 'a', 0, 0, 0, 0};
    int bit = 0;       // next bit within bytes.back()
    uint8_t mtf[256];  // the decoder's move-to-front table, for literal()

    PxaStreamBuilder()
    {
        for (int i = 0; i < 256; i++)
            mtf[i] = uint8_t(i);
    }

    // n bits of value, least significant first.
    void bits(unsigned value, int n)
    {
        for (int i = 0; i < n; i++) {
            if (bit == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(1 << bit);
            bit = (bit + 1) & 7;
        }
    }

    // Bit 1, n one-bits and a zero, then index - 16 * (2^n - 1) in 4 + n bits.
    void literal_index(int index)
    {
        int n = 0;
        while (index >= 16 * ((2 << n) - 1))
            n++;
        bits(1, 1);
        bits((1u << n) - 1, n);
        bits(0, 1);
        bits(unsigned(index - 16 * ((1 << n) - 1)), 4 + n);
        if (index < 256) {
            uint8_t c = mtf[index];
            for (int i = index; i > 0; i--)
                mtf[i] = mtf[i - 1];
            mtf[0] = c;
        }
    }

    // Literals of the characters of s at their current table indices.
    void literal(const std::string &s)
    {
        for (unsigned char c : s) {
            int index = 0;
            while (mtf[index] != c)
                index++;
            literal_index(index);
        }
    }

    // Bit 0, the form's bits and distance field, then 3-bit length groups.
    void copy(CopyForm form, int offset, int length)
    {
        bits(0, 1);
        if (form == NEAR) {
            bits(1, 1);
            bits(1, 1);
            bits(unsigned(offset - 1), 5);
        } else if (form == MIDDLE) {
            bits(1, 1);
            bits(0, 1);
            bits(unsigned(offset - 1), 10);
        } else {
            bits(0, 1);
            bits(unsigned(offset - 1), 15);
        }
        int q = length - 3;
        for (; q >= 7; q -= 7)
            bits(7, 3);
        bits(unsigned(q), 3);
    }

    // Bits 0, 1, 0, ten 0 bits, the bytes and, when closed, a zero byte.
    void raw(const std::string &s, bool closed = true)
    {
        bits(0b010, 3);
        bits(0, 10);
        for (unsigned char c : s)
            bits(c, 8);
        if (closed)
            bits(0, 8);
    }

    // The stream with its header's two lengths.
    std::vector<uint8_t> finish(int text_length)
    {
        std::vector<uint8_t> s = bytes;
        s[4] = uint8_t(text_length >> 8), s[5] = uint8_t(text_length);
        s[6] = uint8_t(s.size() >> 8), s[7] = uint8_t(s.size());
        return s;
    }
};

// The parts one after the other.
inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t> &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A legacy stream: header with the declared length, then the body bytes.
inline std::vector<uint8_t> legacy_stream(int declared_length, const std::vector<uint8_t> &body)
{
    return concat({{':', 'c', ':', 0, uint8_t(declared_length >> 8), uint8_t(declared_length), 0, 0},
                   body});
}

// Legacy body bytes writing text: table characters where the table has them,
// escaped bytes otherwise.
inline std::vector<uint8_t> legacy_literals(const std::string &text)
{
    const std::string table = "^\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";
    std::vector<uint8_t> body;
    for (char c : text) {
        size_t at = table.find(c, 1);
        if (at != std::string::npos) {
            body.push_back(uint8_t(at));
        } else {
            body.push_back(0);
            body.push_back(uint8_t(c));
        }
    }
    return body;
}
