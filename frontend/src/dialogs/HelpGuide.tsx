import {
  FileText,
  Film,
  FolderTree,
  HardDrive,
  Image,
  Info,
  Keyboard,
  Layers,
  Music,
  SlidersHorizontal,
  Sparkles,
  Zap,
  type LucideIcon,
} from "lucide-react";
import { Fragment, type ReactNode } from "react";
import { LogoGlyph } from "../titlebar/LogoGlyph";
import { APP_VERSION } from "./appVersion";
import { ModalDialog } from "./ModalDialog";
import "./HelpGuide.css";

export interface HelpGuideProps {
  isOpen: boolean;
  onClose: () => void;
}

interface Feature {
  icon: LucideIcon;
  color: string;
  heading: string;
  text: ReactNode;
}

const FEATURES: Feature[] = [
  {
    icon: Sparkles,
    color: "var(--accent)",
    heading: "AI メタデータの自動抽出",
    text: "ComfyUI（ワークフロー / プロンプト形式）、Stable Diffusion WebUI、NovelAI、Wan2.1、FLUX などの生成パラメータ（プロンプト、ネガティブプロンプト、シード、モデル名、CFG、ステップ数など）を瞬時に読み取り、表示・検索・コピーできます。",
  },
  {
    icon: Zap,
    color: "var(--amber-400)",
    heading: "⚡ クイック・セッション（一時プレビュー）",
    text: "メインDBを汚さず一時的にフォルダをプレビュー可能（サイドバーの「＋」またはD&Dで追加）。★ボタンでいつでも正式な監視フォルダへ昇格できます。",
  },
  {
    icon: FolderTree,
    color: "var(--sky-400)",
    heading: "🌲 階層ツリー & 複合フィルター",
    text: "監視フォルダ配下のサブフォルダツリーやメディア種別ごとの拡張子階層を展開して個別絞り込み。選択状態はアプリ再起動後も自動復元されます。",
  },
  {
    icon: Film,
    color: "var(--emerald-400)",
    heading: "高度な動画・音声プレイヤー",
    text: "MP4 / WebM 動画のコマ送り、5秒スキップ、倍速再生、シームレスループ、波形プレビュー付き音声再生（MP3 / WAV / FLAC）に対応。",
  },
  {
    icon: SlidersHorizontal,
    color: "#22d3ee",
    heading: "🚀 高速スクロール最適化 (60〜120fps)",
    text: "スクロールバードラッグや大ジャンプ時の通過タイル I/O を自動遮断し、プチフリーズを完全防止。ホイールスクロール時は即時読み込みを維持します。",
  },
  {
    icon: HardDrive,
    color: "var(--purple-400)",
    heading: "完全ポータブル & 高速SQLite",
    text: (
      <>
        レジストリやAppDataを汚さず、本体と同じフォルダの <code className="hg-code">data/</code>{" "}
        に設定とデータベースを自動保存。USBメモリ等に入れて持ち運びも自由自在。
      </>
    ),
  },
];

const Key = ({ children }: { children: ReactNode }) => <kbd className="hg-key">{children}</kbd>;

const joinKeys = (keys: string[]) =>
  keys.map((k, i) => (
    <Fragment key={k}>
      {i > 0 && " / "}
      <Key>{k}</Key>
    </Fragment>
  ));

const SHORTCUTS: { action: string; keys: ReactNode; mode: string }[] = [
  { action: "前後のメディアに移動", keys: <>{joinKeys(["←", "→"])} または マウスホイール</>, mode: "ビューアー" },
  { action: "ギャラリーに戻る / 閉じる", keys: <Key>Esc</Key>, mode: "ビューアー / モーダル" },
  { action: "情報 / AIメタデータパネル切替", keys: <Key>i</Key>, mode: "ビューアー" },
  { action: "Fit表示 ⇄ 原寸大（1:1）切替", keys: <><Key>F</Key> または 画面ダブルクリック</>, mode: "ビューアー" },
  { action: "動画の再生 / 一時停止", keys: <Key>Space</Key>, mode: "動画再生時" },
  { action: "動画を 5秒戻る / 5秒進む", keys: joinKeys(["J", "L"]), mode: "動画再生時" },
  { action: "動画のミュート切り替え", keys: <Key>M</Key>, mode: "動画再生時" },
  { action: "実体ファイルの外部ドラッグ", keys: "タイルを長押しして ComfyUI や エクスプローラーへドロップ", mode: "ギャラリー" },
  { action: "ゴミ箱に移動", keys: <Key>Delete</Key>, mode: "共通" },
];

const FORMATS: { icon: LucideIcon; color: string; text: string }[] = [
  { icon: Image, color: "#60a5fa", text: "画像: PNG, JPG, JPEG, WEBP, GIF, BMP, AVIF" },
  { icon: Film, color: "var(--emerald-400)", text: "動画: MP4, WEBM, MOV, MKV, AVI" },
  { icon: Music, color: "var(--amber-400)", text: "音声: MP3, WAV, FLAC, OGG, M4A" },
  { icon: FileText, color: "var(--purple-400)", text: "テキスト: TXT, JSON, MD, LOG" },
];

/** The static guide: what the program is, its features, keys and formats. Closed only by its own buttons. */
export function HelpGuide({ isOpen, onClose }: HelpGuideProps) {
  if (!isOpen) return null;
  return (
    <ModalDialog
      testId="help-guide"
      label="Tessary ガイド & ヘルプ"
      classes={{ backdrop: "hg-overlay", panel: "hg-panel", header: "hg-header", footer: "hg-footer" }}
      title={
        <div className="hg-brand">
          <div className="hg-logo">
            <LogoGlyph size={18} strokeWidth={2.2} />
          </div>
          <div>
            <div className="hg-title">Tessary ガイド & ヘルプ</div>
            <div className="hg-subtitle">超軽量・ポータブル AI 生成メディアビューアー & 管理ツール</div>
          </div>
        </div>
      }
      closeTitle="閉じる (Esc)"
      footerNote={<span className="hg-credit">Tessary v{APP_VERSION} • C++20 / SQLite / WebKitGTK / React</span>}
      onClose={onClose}
    >
      <div className="hg-body">
        <section className="hg-intro">
          <div className="hg-intro-heading">
            <Zap size={16} color="var(--amber-400)" />
            <span>Tessary とは？</span>
          </div>
          <p>
            Tessary は、AI
            で生成された大量の画像・動画・音声を、インストール不要・単一の実行ファイル（ポータブル）で超高速にブラウジングおよびメタデータ解析できるメディアビューアーです。数万枚以上のメディアもミリ秒単位で軽快に読み込みます。
          </p>
        </section>

        <section>
          <SectionHeading icon={Layers}>主な機能 & 特徴</SectionHeading>
          <div className="hg-features">
            {FEATURES.map(({ icon: Icon, color, heading, text }) => (
              <div key={heading} className="hg-feature">
                <div className="hg-feature-heading">
                  <Icon size={14} color={color} />
                  <span>{heading}</span>
                </div>
                <p>{text}</p>
              </div>
            ))}
          </div>
        </section>

        <section>
          <SectionHeading icon={Keyboard}>キーボードショートカット一覧</SectionHeading>
          <table className="hg-table">
            <thead>
              <tr>
                <th>操作</th>
                <th>ショートカット</th>
                <th>対象モード</th>
              </tr>
            </thead>
            <tbody>
              {SHORTCUTS.map((s) => (
                <tr key={s.action}>
                  <td className="hg-action">{s.action}</td>
                  <td>{s.keys}</td>
                  <td className="hg-mode">{s.mode}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>

        <section>
          <SectionHeading icon={Info}>対応フォーマット</SectionHeading>
          <div className="hg-formats">
            {FORMATS.map(({ icon: Icon, color, text }) => (
              <span key={text} className="hg-format">
                <Icon size={12} color={color} />
                {text}
              </span>
            ))}
          </div>
        </section>
      </div>
    </ModalDialog>
  );
}

function SectionHeading({ icon: Icon, children }: { icon: LucideIcon; children: ReactNode }) {
  return (
    <h3 className="hg-section-heading">
      <Icon size={13} color="var(--accent)" />
      <span>{children}</span>
    </h3>
  );
}
