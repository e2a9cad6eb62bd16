// A real stowlet-host process driven over its native-messaging pipes.
import { spawn } from 'node:child_process';

export class NativeHost {
  constructor(executable, origin, env) {
    this.process = spawn(executable, [origin], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    this.buffer = Buffer.alloc(0);
    // Answers come in the order the messages went.
    this.waiting = [];
    this.stderr = '';
    this.process.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.process.stdout.on('data', (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      this.deliver();
    });
    this.exited = new Promise((resolve) => this.process.on('exit', (code) => resolve(code)));
  }

  deliver() {
    while (this.waiting.length && this.buffer.length >= 4) {
      const length = this.buffer.readUInt32LE(0);
      if (this.buffer.length < 4 + length) return;
      const body = this.buffer.subarray(4, 4 + length).toString('utf8');
      this.buffer = this.buffer.subarray(4 + length);
      this.waiting.shift().resolve(JSON.parse(body));
    }
  }

  ask(message) {
    const body = Buffer.from(JSON.stringify(message), 'utf8');
    const header = Buffer.alloc(4);
    header.writeUInt32LE(body.length, 0);
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
      this.process.stdin.write(Buffer.concat([header, body]));
      this.exited.then((code) => reject(new Error(`stowlet-host exited with ${code}: ${this.stderr}`)));
      this.deliver();
    });
  }

  async close() {
    this.process.stdin.end();
    return this.exited;
  }
}
