import assert from 'node:assert/strict';
import { test } from 'node:test';

import { imageKind, preferredMediaURL, videoKind } from '../../../extension/lib/media.js';

test('scaled copies are traded for the original file', () => {
  const cases = [
    ['https://pbs.twimg.com/media/GAbc?format=webp&name=small', 'https://pbs.twimg.com/media/GAbc?format=jpg&name=orig'],
    ['https://pbs.twimg.com/media/GAbc?name=900x900&format=png', 'https://pbs.twimg.com/media/GAbc?format=png&name=orig'],
    ['https://pbs.twimg.com/media/GAbc.jpg:large', 'https://pbs.twimg.com/media/GAbc.jpg'],
    ['https://pbs.twimg.com/profile_images/1/ada_normal.jpg', 'https://pbs.twimg.com/profile_images/1/ada_400x400.jpg'],
    ['https://pbs.twimg.com/ext_tw_video_thumb/1/pu/img/still.jpg', 'https://pbs.twimg.com/ext_tw_video_thumb/1/pu/img/still.jpg'],
    ['https://cdn.dribbble.com/userupload/1/file/original-a.png?resize=400x300', 'https://cdn.dribbble.com/userupload/1/file/original-a.png'],
    ['https://i.pinimg.com/236x/3c/7a/91/3c7a91e0aa.jpg', 'https://i.pinimg.com/originals/3c/7a/91/3c7a91e0aa.jpg'],
    ['https://i.pinimg.com/736x/3c/7a/91/3c7a91e0aa.jpg', 'https://i.pinimg.com/originals/3c/7a/91/3c7a91e0aa.jpg'],
    ['https://i.pinimg.com/originals/3c/7a/91/3c7a91e0aa.jpg', 'https://i.pinimg.com/originals/3c/7a/91/3c7a91e0aa.jpg'],
    ['https://i.pinimg.com/75x75_RS/aa/bb/cc/mika.jpg', 'https://i.pinimg.com/75x75_RS/aa/bb/cc/mika.jpg'],
    ['https://example.org/a%20b.jpg?size=small', 'https://example.org/a%20b.jpg?size=small'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
  ];
  for (const [url, expected] of cases) assert.equal(preferredMediaURL(url), expected, url);
});

test('media kinds by address', () => {
  assert.equal(imageKind('https://example.org/a.GIF?x=1'), 'gif');
  assert.equal(imageKind('https://example.org/a.png'), 'image');
  assert.equal(videoKind('https://video.twimg.com/tweet_video/A.mp4'), 'gif');
  assert.equal(videoKind('https://video.twimg.com/ext_tw_video/1/pu/vid/a.mp4'), 'video');
});
