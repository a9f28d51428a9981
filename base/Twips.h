#pragma once

// The windows were laid out in twips (1/1440 inch); at 96 dots per inch a pixel is 15 twips.
constexpr int twips(int t)
{
    return t / 15;
}
