"""The viewer end to end: opening files from the gallery, reading their
generation parameters in the panel, moving through the list, zoom, playing a
video and an audio file from the media server, the text reader, copying to the
system clipboard, and the viewer closing when its file is deleted on disk."""
import json
import math
import os
import pathlib
import re
import shutil
import subprocess
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import fixtures
from catalog import item_id

THIRD_PARTY = pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "fixtures" / "third-party" / "sd-parsers"

# A ComfyUI graph with a LoRA loader between the checkpoint and the sampler,
# and the largest seed a catalog keeps (2^63 - 1, beyond what a double holds).
COMFY_LORA_PROMPT = {
    "3": {"class_type": "KSampler", "inputs": {"seed": 9223372036854775807, "steps": 24, "cfg": 5.5, "sampler_name": "dpmpp_2m",
                                              "model": ["5", 0], "positive": ["6", 0], "negative": ["7", 0]}},
    "4": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "juggernaut_xl.safetensors"}},
    "5": {"class_type": "LoraLoader", "inputs": {"lora_name": "filmgrain.safetensors", "strength_model": 0.6,
                                                "strength_clip": 1.0, "model": ["4", 0], "clip": ["4", 1]}},
    "6": {"class_type": "CLIPTextEncode", "inputs": {"text": "<b>bold</b> lighthouse, film grain", "clip": ["5", 1]}},
    "7": {"class_type": "CLIPTextEncode", "inputs": {"text": "blurry", "clip": ["5", 1]}},
}

PANEL = "aside.info-panel"

# Reads the clipboard of the test's display the way another program would.
CLIPBOARD_PY = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print(text if text is not None else "", end="")
"""


@pytest.fixture
def media(media):
    """The shared set plus real files of two front ends and a ComfyUI picture with a LoRA."""
    folder = media["plain.png"].parent
    for name, source in [("webui-real.png", THIRD_PARTY / "sdwebui" / "automatic1111_cropped.png"),
                         ("comfy-real.png", THIRD_PARTY / "comfyui" / "img2img_cropped.png")]:
        shutil.copyfile(source, folder / name)
        media[name] = folder / name
    (folder / "comfy-lora.png").write_bytes(
        fixtures.png_bytes(96, 72, [("prompt", json.dumps(COMFY_LORA_PROMPT))], seed=5))
    media["comfy-lora.png"] = folder / "comfy-lora.png"
    return media


def library(app, media):
    """Catalogs the media folder and shows it in the gallery."""
    folder = str(media["plain.png"].parent)
    count = app.invoke("scan_folder", {"folderPath": folder})
    assert count > 0
    app.driver.refresh()
    # The tiles past the window's edge are mounted a frame after the first ones.
    app.wait_for(lambda: len(app.driver.find_elements(By.CSS_SELECTOR, "[data-testid=media-tile]")) == count,
                 what="every tile")


def open_item(app, path):
    tile = app.wait_for(
        lambda: app.driver.find_elements(By.CSS_SELECTOR, f'[data-testid=media-tile][data-item-id="{item_id(path)}"]'),
        what=f"the tile of {path.name}")[0]
    tile.click()
    return shown(app, path.name)


def shown(app, name):
    return app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, f'.media-viewer[aria-label="{name}"]'),
                        what=f"the viewer on {name}")[0]


def text_of(app, css):
    """The element's text as written, also when it lies outside the scrolled view."""
    return app.driver.execute_script("return document.querySelector(arguments[0]).textContent", css)


def panel_fact(app, label):
    """The value written after a label of the panel's grids."""
    return app.driver.execute_script(
        "const dt = [...document.querySelectorAll('aside.info-panel dt')].find((e) => e.textContent.trim() === arguments[0]);"
        "return dt ? dt.nextElementSibling.textContent : null;", label)


def press(app, *keys):
    chain = ActionChains(app.driver)
    for k in keys:
        chain.send_keys(k)
    chain.perform()


def clipboard():
    return subprocess.run(["/usr/bin/python3", "-c", CLIPBOARD_PY], capture_output=True, text=True, timeout=10,
                          check=True).stdout


def media_state(app, tag):
    """The viewer's media element; its duration and seekable end only once its metadata have loaded
    (before that the duration is NaN and the seekable ranges are empty), and then the duration must be known."""
    state = app.driver.execute_script(
        f"const m = document.querySelector('.media-viewer {tag}'); if (!m) return null;"
        "const meta = m.readyState >= 1;"
        "return {paused: m.paused, time: m.currentTime, ready: m.readyState, duration: meta ? String(m.duration) : null,"
        " seekable: meta && m.seekable.length ? m.seekable.end(m.seekable.length - 1) : null,"
        " error: m.error && m.error.code, events: window.__mediaEvents || []};")
    if state and state["duration"] is not None:
        state["duration"] = float(state["duration"])  # sent as text: NaN and Infinity have no JSON form
        assert math.isfinite(state["duration"]) and state["duration"] > 0, f"{tag} has no known duration: {state}"
    return state


def wait_media(app, tag, ok, what, timeout=15):
    """Waits until the media element's state satisfies ok; a timeout tells the last state seen."""
    seen = []
    def check():
        seen[:] = [media_state(app, tag)]
        return seen[0] if seen[0] and ok(seen[0]) else None
    try:
        return app.wait_for(check, timeout=timeout, what=what)
    except AssertionError as e:
        raise AssertionError(f"{e}; last state {seen[0] if seen else None}") from None


def record_media_events(app, tag):
    app.driver.execute_script(
        f"const m = document.querySelector('.media-viewer {tag}'); window.__mediaEvents = [];"
        "for (const e of ['play','playing','pause','ended','seeking','seeked','waiting','stalled','ratechange','emptied','loadstart','loadedmetadata'])"
        " m.addEventListener(e, () => window.__mediaEvents.push([e, +m.currentTime.toFixed(2), m.readyState, Math.round(performance.now())]));")


def seek_to(app, t):
    """Moves the seek strip's slider as a drag on it does."""
    app.driver.execute_script(
        "const s = document.querySelector('.seek-strip__input');"
        "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(s, String(arguments[0]));"
        "s.dispatchEvent(new Event('input', {bubbles: true}));", t)


def test_panel_reads_web_ui_and_comfyui_parameters(app, media):
    library(app, media)
    open_item(app, media["webui-real.png"])
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, PANEL), what="the panel")
    app.wait_for(lambda: "SDWEBUI" in panel_text(app), what="the web UI parameters")
    assert text_of(app, ".meta-prompt--positive") == "photo of a duck"
    assert text_of(app, ".meta-prompt--negative") == "monochrome"
    assert [panel_fact(app, k) for k in ("モデル:", "Seed:", "Steps:", "Sampler:", "CFG:")] == [
        "realistic_realisticVisionV20_v20", "235284042", "15", "UniPC", "5"]
    assert re.fullmatch(r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}", panel_fact(app, "作成日時:"))
    assert panel_fact(app, "形式:") == "PNG"

    press(app, Keys.ESCAPE)
    open_item(app, media["comfy-real.png"])
    app.wait_for(lambda: "COMFYUI" in panel_text(app), what="the ComfyUI parameters")
    assert text_of(app, ".meta-prompt--positive") == "photograph of victorian woman with wings, sky clouds, meadow grass"
    assert panel_fact(app, "Seed:") == "280823642470253"
    assert panel_fact(app, "モデル:") is None
    # The workflow as stored, indented by two spaces when expanded.
    app.driver.find_element(By.CSS_SELECTOR, ".meta-workflow__toggle").click()
    workflow = app.driver.execute_script("return document.querySelector('.meta-workflow__text').textContent")
    assert json.loads(workflow)["last_node_id"] == 13
    assert '\n  "last_node_id": 13,' in workflow

    press(app, Keys.ESCAPE)
    open_item(app, media["comfy-lora.png"])
    app.wait_for(lambda: "LoRA (1)" in panel_text(app), what="the LoRA block")
    assert text_of(app, ".meta-loras__name") == "filmgrain.safetensors"
    assert text_of(app, ".meta-loras__weight") == "0.6"
    assert panel_fact(app, "Seed:") == "9223372036854775807"
    assert panel_fact(app, "モデル:") == "juggernaut_xl.safetensors"
    # Markup in a prompt is shown as the text it is.
    assert text_of(app, ".meta-prompt--positive") == "<b>bold</b> lighthouse, film grain"
    assert not app.driver.find_elements(By.CSS_SELECTOR, "aside.info-panel b")
    app.screenshot("viewer-panel")


def panel_text(app):
    return app.driver.execute_script("const p = document.querySelector(arguments[0]); return p ? p.textContent : ''", PANEL)


def tile_names(app, media):
    names = {item_id(p): p.name for p in media.values()}
    return [names[t.get_attribute("data-item-id")]
            for t in app.driver.find_elements(By.CSS_SELECTOR, "[data-testid=media-tile]")]


def test_arrows_move_through_the_list_and_zoom_steps(app, media):
    library(app, media)
    order = tile_names(app, media)
    first = next(p for p in media.values() if p.name == order[0])
    open_item(app, first)
    assert text_of(app, "[data-testid=viewer-position]") == f"1 / {len(order)}"
    press(app, Keys.ARROW_LEFT)
    assert text_of(app, "[data-testid=viewer-position]") == f"1 / {len(order)}"
    press(app, Keys.ARROW_RIGHT)
    shown(app, order[1])
    assert text_of(app, "[data-testid=viewer-position]") == f"2 / {len(order)}"
    press(app, Keys.ARROW_LEFT)
    shown(app, order[0])
    press(app, Keys.ESCAPE)

    viewer = open_item(app, media["comfyui.png"])

    zoom_in = viewer.find_element(By.CSS_SELECTOR, '[title="拡大 (+)"]')
    zoom_in.click()
    zoom_in.click()
    assert text_of(app, "[data-testid=zoom-value]") == "150%"
    wrapper = viewer.find_element(By.CSS_SELECTOR, "[data-testid=zoom-wrapper]")
    assert "scale(1.5)" in wrapper.get_attribute("style")
    # Dragging pans the zoomed picture one to one.
    stage = viewer.find_element(By.CSS_SELECTOR, "[data-testid=viewer-stage]")
    ActionChains(app.driver).move_to_element(stage).click_and_hold().move_by_offset(40, 25).release().perform()
    assert "translate3d(40px, 25px, 0px)" in wrapper.get_attribute("style")
    # A double click goes back to fit, another one to 1:1 with the picture at its own size.
    ActionChains(app.driver).double_click(stage).perform()
    assert text_of(app, "[data-testid=zoom-value]") == "100%"
    time.sleep(1)  # else the next two clicks count as the third and fourth of one series
    ActionChains(app.driver).double_click(stage).perform()
    size = app.driver.execute_script(
        "const i = document.querySelector('.media-viewer img'); const r = i.getBoundingClientRect();"
        "return [Math.round(r.width), Math.round(r.height), i.naturalWidth];")
    assert size == [80, 60, 80]
    press(app, Keys.ESCAPE)
    app.wait_for(lambda: not app.driver.find_elements(By.CSS_SELECTOR, ".media-viewer"), what="the viewer to close")


def test_video_plays_and_seeks_through_the_media_server(app, media):
    library(app, media)
    viewer = open_item(app, media["clip.webm"])
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ".media-viewer video"), what="the video element")
    record_media_events(app, "video")
    state = wait_media(app, "video", lambda s: s["time"] > 1.5, what="the video to play")
    assert state["error"] is None and not state["paused"]
    assert state["duration"] == pytest.approx(4, abs=0.2) and state["seekable"] > 1

    # Back through the strip's slider, as a drag on it does: the player asks
    # the media server for the bytes from there on (a range request).
    seek_to(app, 0.5)
    wait_media(app, "video", lambda s: 0.4 <= s["time"] < 1.4, timeout=5, what="the seek")
    assert text_of(app, "[data-testid=playback-time]").startswith("00:0")
    # Near the end of the four seconds: the clip starts again from the top and keeps playing.
    seek_to(app, 3.3)
    wait_media(app, "video", lambda s: 0.1 < s["time"] < 1.5 and not s["paused"], timeout=8, what="the video to loop")
    # The driver's key presses and clicks can return before the page has handled them.
    press(app, Keys.SPACE)
    wait_media(app, "video", lambda s: s["paused"], timeout=5, what="Space to pause")
    app.wait_for(lambda: viewer.find_elements(By.CSS_SELECTOR, '[title="再生 (Space)"]'), timeout=5, what="the play button")
    press(app, "j")
    wait_media(app, "video", lambda s: s["time"] < 0.1, timeout=5, what="j to go back")
    rate = viewer.find_element(By.CSS_SELECTOR, '[title="再生速度"]')
    rate.click()
    app.wait_for(lambda: rate.text == "1.25x", timeout=5, what="the rate button to read 1.25x")
    assert app.driver.execute_script("return document.querySelector('.media-viewer video').playbackRate") == 1.25


def test_audio_plays_and_text_reads(app, media):
    library(app, media)
    open_item(app, media["tone.wav"])
    state = wait_media(app, "audio", lambda s: s["time"] > 0.2, what="the audio to play")
    assert state["error"] is None
    assert "WAV AUDIO" in text_of(app, ".audio-card")

    press(app, Keys.ESCAPE)
    open_item(app, media["notes.txt"])
    body = app.wait_for(lambda: app.driver.execute_script(
        "const t = document.querySelector('.text-reader__text'); return t && t.textContent"), what="the text")
    assert body == "a lighthouse prompt\nsecond line\n"
    # The first Esc ends the reader's focus, the second closes.
    app.driver.find_element(By.CSS_SELECTOR, ".text-reader").click()
    assert "フォーカス中" in text_of(app, ".text-reader__hint")
    press(app, Keys.ESCAPE)
    assert "クリックで" in text_of(app, ".text-reader__hint")
    press(app, Keys.ESCAPE)
    app.wait_for(lambda: not app.driver.find_elements(By.CSS_SELECTOR, ".media-viewer"), what="the viewer to close")


def test_copy_buttons_write_the_system_clipboard(app, media):
    library(app, media)
    open_item(app, media["comfy-lora.png"])
    button = app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, '[aria-label="プロンプト (Prompt)をコピー"]'),
                          what="the prompt's copy button")[0]
    button.click()
    app.wait_for(lambda: clipboard() == "<b>bold</b> lighthouse, film grain", timeout=5,
                 what="the prompt on the clipboard")
    assert "コピー完了" in button.text
    app.driver.find_element(By.CSS_SELECTOR, '[title="完全なファイルパスをコピー"]').click()
    app.wait_for(lambda: clipboard() == str(media["comfy-lora.png"]), timeout=5, what="the path on the clipboard")
    app.screenshot("viewer-panel-copied")


def test_viewer_closes_when_its_file_is_deleted_on_disk(app, media, tmp_path):
    library(app, media)
    open_item(app, media["plain.png"])
    os.remove(media["plain.png"])
    app.wait_for(lambda: not app.driver.find_elements(By.CSS_SELECTOR, ".media-viewer"), timeout=10,
                 what="the viewer to close after the watcher's batch")
    app.wait_for(lambda: not app.driver.find_elements(
        By.CSS_SELECTOR, f'[data-testid=media-tile][data-item-id="{item_id(media["plain.png"])}"]'),
        timeout=5, what="the tile to go")


def drag_select(app, css):
    """Selects with the mouse from near the start of the element's first line to
    the end of its last visible one, as a user does, and returns the page's
    selection text. The press lands a little inside the text, clear of the
    viewer's previous button: a press outside the text starts no selection."""
    el = app.driver.find_element(By.CSS_SELECTOR, css)
    box = app.driver.execute_script(
        "arguments[0].scrollIntoView({block: 'nearest'}); const r = arguments[0].getBoundingClientRect();"
        "return [r.width, Math.min(r.height, arguments[0].clientHeight || r.height)];", el)
    w, h = box
    app.driver.execute_script("getSelection().removeAllRanges()")
    ActionChains(app.driver).move_to_element_with_offset(el, -int(w / 2) + 24, -int(h / 2) + 4).click_and_hold() \
        .move_to_element_with_offset(el, int(w / 2) - 4, int(h / 2) - 4).release().perform()
    return app.driver.execute_script("return getSelection().toString()")


def test_texts_of_the_reader_and_the_panel_can_be_selected(app, media):
    library(app, media)
    open_item(app, media["notes.txt"])
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ".text-reader__text"), what="the text")
    picked = drag_select(app, ".text-reader__text")
    assert "house prompt\nsecond line" in picked, picked
    # Outside the selectable texts nothing is taken.
    assert drag_select(app, ".text-reader__header") == ""

    press(app, Keys.ESCAPE, Keys.ESCAPE)
    open_item(app, media["sdwebui.png"])
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ".meta-prompt--negative"), what="the prompts")
    assert "a lighthouse at dusk" in drag_select(app, ".meta-prompt--positive")
    assert "lowres" in drag_select(app, ".meta-prompt--negative")

    press(app, Keys.ESCAPE)
    open_item(app, media["comfyui.png"])
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ".meta-workflow__toggle"), what="the workflow block")
    app.driver.find_element(By.CSS_SELECTOR, ".meta-workflow__toggle").click()
    picked = drag_select(app, ".meta-workflow__text")
    assert '"last_node_id": 7' in picked, picked


def param_facts(app):
    """Each fact of the parameter card: its value, how many lines it takes and its share of the card's width."""
    return app.driver.execute_script("""
        const grid = document.querySelector('.meta-params .info-grid');
        const out = {};
        for (const dt of grid.querySelectorAll('dt')) {
          const dd = dt.nextElementSibling, fact = dt.parentElement;
          const lines = document.createRange(); lines.selectNodeContents(dd);
          out[dt.textContent.trim()] = {text: dd.textContent, lines: lines.getClientRects().length,
            share: fact.getBoundingClientRect().width / grid.getBoundingClientRect().width,
            inside: fact.getBoundingClientRect().right <= grid.getBoundingClientRect().right + 0.5};
        }
        return out;""")


def test_parameter_values_break_only_between_words(app, media):
    folder = media["plain.png"].parent
    params = ("a castle\nSteps: 30, Sampler: euler_ancestral, CFG scale: 7, Seed: 1116526567339338, Size: 64x48, "
              "Model: castle_model_v1")
    (folder / "long-values.png").write_bytes(fixtures.png_bytes(64, 48, [("parameters", params)], seed=7))
    media["long-values.png"] = folder / "long-values.png"
    library(app, media)
    open_item(app, media["long-values.png"])
    app.wait_for(lambda: panel_fact(app, "Seed:"), what="the parameter card")
    facts = param_facts(app)
    assert facts["Seed:"]["text"] == "1116526567339338" and facts["Sampler:"]["text"] == "euler_ancestral"
    for label in ("Seed:", "Sampler:"):
        assert facts[label]["lines"] == 1 and facts[label]["share"] > 0.99, (label, facts)
    assert all(f["lines"] == 1 and f["inside"] for f in facts.values()), facts
    app.screenshot("viewer-panel-long-values", app.driver.find_element(By.CSS_SELECTOR, ".meta-params"))
    # Values that fit keep two to a line.
    press(app, Keys.ESCAPE)
    open_item(app, media["sdwebui.png"])
    app.wait_for(lambda: panel_fact(app, "Seed:") == "1234567890", what="the web UI parameters")
    facts = param_facts(app)
    assert facts["Seed:"]["share"] < 0.6 and facts["Steps:"]["share"] < 0.6, facts


def test_a_paused_looping_video_stays_paused_at_its_end(app, media):
    library(app, media)
    viewer = open_item(app, media["clip.webm"])
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ".media-viewer video"), what="the video element")
    wait_media(app, "video", lambda s: s["time"] > 0.3 and not s["paused"], what="the video to play")
    press(app, Keys.SPACE)
    wait_media(app, "video", lambda s: s["paused"], timeout=5, what="Space to pause")
    record_media_events(app, "video")
    # L five seconds on: the end of the four-second clip.
    press(app, "l")
    wait_media(app, "video", lambda s: s["time"] > 3.5, timeout=5, what="L to reach the end")
    time.sleep(1.5)
    state = media_state(app, "video")
    assert state["paused"] and state["time"] > 3.5, state
    assert viewer.find_elements(By.CSS_SELECTOR, '[title="再生 (Space)"]')
    # The seek strip to its end, still paused.
    seek_to(app, 1.0)
    wait_media(app, "video", lambda s: s["time"] < 1.5, timeout=5, what="the seek back")
    seek_to(app, 4.0)
    time.sleep(1.5)
    state = media_state(app, "video")
    assert state["paused"] and state["time"] > 3.5, state
    assert "play" not in [e[0] for e in state["events"]], state["events"]
