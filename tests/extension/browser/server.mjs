// The public-looking web server of the browser test, run inside its network
// namespace: the fixture pages under /articles/ and one JPEG for every
// address under /media/ and /pbs/, and one MP4 for every address under /video/.
// Usage: node server.mjs ADDRESS PORT FIXTURE_DIR JPEG [MP4]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const [address, port, fixtureDir, jpegFile, videoFile] = process.argv.slice(2);
const jpeg = fs.readFileSync(jpegFile);
const video = videoFile ? fs.readFileSync(videoFile) : null;
const pages = { '/articles/tide-pools.html': 'web-article.html' };

http.createServer((request, response) => {
  const { pathname } = new URL(request.url, 'http://server');
  if (pages[pathname]) {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(fs.readFileSync(path.join(fixtureDir, pages[pathname])));
  } else if (/^\/(media|pbs)\//.test(pathname)) {
    response.writeHead(200, { 'Content-Type': 'image/jpeg', 'Content-Length': jpeg.length });
    response.end(jpeg);
  } else if (video && pathname.startsWith('/video/')) {
    response.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': video.length });
    response.end(video);
  } else {
    response.writeHead(404, { 'Content-Type': 'text/plain' });
    response.end('not here');
  }
}).listen(Number(port), address, () => console.log('listening'));
