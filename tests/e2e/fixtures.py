"""Media files for the end-to-end tests, made on the spot: PNGs carrying web UI
"parameters" and ComfyUI "prompt"/"workflow" text chunks, a JPEG, a short WebM
video (GStreamer), a WAV, text files, each with a modification date set by
`touch -d`. Small and deterministic."""
import json
import os
import pathlib
import struct
import subprocess
import wave
import zlib

SDWEBUI_PARAMETERS = (
    "masterpiece, a lighthouse at dusk, <lora:filmgrain:0.6>\n"
    "Negative prompt: blurry, lowres\n"
    "Steps: 28, Sampler: DPM++ 2M Karras, CFG scale: 6.5, Seed: 1234567890, Size: 64x48, "
    "Model hash: abcdef1234, Model: dreamy_v2"
)

COMFY_PROMPT = {
    "3": {"class_type": "KSampler", "inputs": {"seed": 42, "steps": 20, "cfg": 7.0, "sampler_name": "euler",
                                              "model": ["4", 0], "positive": ["6", 0], "negative": ["7", 0]}},
    "4": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "sdxl_base.safetensors"}},
    "6": {"class_type": "CLIPTextEncode", "inputs": {"text": "a red fox in the snow", "clip": ["4", 1]}},
    "7": {"class_type": "CLIPTextEncode", "inputs": {"text": "watermark", "clip": ["4", 1]}},
}
COMFY_WORKFLOW = {"last_node_id": 7, "nodes": [{"id": 3, "type": "KSampler", "widgets_values": [42, "fixed", 20, 7.0,
                                                                                              "euler", "normal", 1]}]}


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_bytes(width, height, texts=(), seed=0):
    """An RGB PNG with a gradient and tEXt chunks (keyword, text) in order."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 4 + seed) % 256, (y * 5) % 256, (x + y + seed * 3) % 256))
    out = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    for keyword, text in texts:
        out += _chunk(b"tEXt", keyword.encode("latin-1") + b"\0" + text.encode("latin-1"))
    return out + _chunk(b"IDAT", zlib.compress(bytes(rows))) + _chunk(b"IEND", b"")


def _gst(*pipeline):
    subprocess.run(["gst-launch-1.0", "-q", *pipeline], check=True, capture_output=True, timeout=60)


def write_wav(path, seconds=1.0, rate=8000):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            frames += struct.pack("<h", int(8000 * (((i // 20) % 2) * 2 - 1)))
        w.writeframes(bytes(frames))


def set_date(path, date):
    subprocess.run(["touch", "-d", date, str(path)], check=True)


def make_media_folder(root):
    """Writes the set into `root` (created) and returns a dict name -> path."""
    root = pathlib.Path(root)
    root.mkdir(parents=True, exist_ok=True)
    files = {}

    def add(name, date):
        files[name] = root / name
        set_date(files[name], date)

    (root / "sdwebui.png").write_bytes(png_bytes(64, 48, [("parameters", SDWEBUI_PARAMETERS)], seed=1))
    add("sdwebui.png", "2024-03-01 10:00:00")
    (root / "comfyui.png").write_bytes(
        png_bytes(80, 60, [("prompt", json.dumps(COMFY_PROMPT)), ("workflow", json.dumps(COMFY_WORKFLOW))], seed=2))
    add("comfyui.png", "2024-03-02 11:00:00")
    (root / "plain.png").write_bytes(png_bytes(32, 32, seed=3))
    add("plain.png", "2023-12-24 18:30:00")
    _gst("videotestsrc", "num-buffers=1", "pattern=smpte", "!", "video/x-raw,width=64,height=48", "!", "jpegenc",
         "!", "filesink", f"location={root / 'photo.jpg'}")
    add("photo.jpg", "2022-07-15 09:00:00")
    # Four seconds, so a playing video's time visibly advances.
    _gst("videotestsrc", "num-buffers=40", "pattern=ball", "!", "video/x-raw,width=160,height=120,framerate=10/1",
         "!", "vp8enc", "deadline=1", "!", "webmmux", "!", "filesink", f"location={root / 'clip.webm'}")
    add("clip.webm", "2024-01-05 12:00:00")
    write_wav(root / "tone.wav")
    add("tone.wav", "2024-02-10 08:00:00")
    (root / "notes.txt").write_text("a lighthouse prompt\nsecond line\n", encoding="utf-8")
    add("notes.txt", "2024-02-11 08:00:00")
    (root / "readme.md").write_text("# 見出し\n\n本文\n", encoding="utf-8")
    add("readme.md", "2024-02-12 08:00:00")
    (root / "sub").mkdir(exist_ok=True)
    (root / "sub" / "nested.png").write_bytes(png_bytes(16, 16, seed=4))
    files["sub/nested.png"] = root / "sub" / "nested.png"
    set_date(files["sub/nested.png"], "2021-05-05 05:05:05")
    return files


if __name__ == "__main__":
    import sys
    made = make_media_folder(sys.argv[1] if len(sys.argv) > 1 else "e2e-media")
    for name, path in made.items():
        print(f"{os.path.getsize(path):8d}  {path}")
