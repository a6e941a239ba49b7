import { BookOpen, FolderPlus, RotateCcw, SearchX, Sparkles, Zap } from "lucide-react";
import { LogoGlyph } from "../titlebar/LogoGlyph";
import "./EmptyStates.css";

export function NoMatch({ onResetAllFilters }: { onResetAllFilters?: () => void }) {
  return (
    <div className="empty-state" data-testid="no-match">
      <div className="empty-state__icon-box">
        <SearchX size={26} color="var(--text-secondary)" />
      </div>
      <h3 className="empty-state__heading">該当するメディアが見つかりませんでした</h3>
      <p className="empty-state__text">
        検索キーワードやフィルター条件に一致するファイルがありません。条件を変更するかクリアしてください。
      </p>
      {onResetAllFilters && (
        <button type="button" className="empty-state__secondary" onClick={onResetAllFilters}>
          <RotateCcw size={14} color="var(--accent)" />
          すべてのフィルターをクリア
        </button>
      )}
    </div>
  );
}

const FEATURES = [
  { icon: <Sparkles size={18} color="var(--accent)" />, title: "AI メタデータ解析", text: "ComfyUI / WebUI / Wan2.1 / NovelAI などの生成パラメータを即座に表示" },
  { icon: <Zap size={18} color="var(--emerald-400)" />, title: "超高速ミリ秒レスポンス", text: "数万枚のメディアもSQLiteによるインデックスで瞬時に検索・並べ替え" },
  { icon: <BookOpen size={18} color="var(--purple-400)" />, title: "完全ポータブル", text: "単一の実行ファイルと data/ フォルダのみで自己完結" },
];

export function WelcomeScreen({ onOpenFolderDialog, onOpenHelp }: { onOpenFolderDialog?: () => void; onOpenHelp?: () => void }) {
  return (
    <div className="welcome" data-testid="welcome-screen">
      <div className="welcome__logo">
        <LogoGlyph size={34} strokeWidth={2} />
      </div>
      <h2 className="welcome__heading">Tessary へようこそ</h2>
      <p className="welcome__text">
        AI生成画像・動画・音声・テキストを高速ブラウジング＆メタデータ解析できる超軽量ポータブルビューアーです。
        まずは監視対象のメディアフォルダを追加してください。
      </p>
      <div className="welcome__buttons">
        {onOpenFolderDialog && (
          <button type="button" className="welcome__primary" onClick={onOpenFolderDialog}>
            <FolderPlus size={16} />
            メディアフォルダを追加
          </button>
        )}
        {onOpenHelp && (
          <button type="button" className="empty-state__secondary" onClick={onOpenHelp}>
            <BookOpen size={16} color="var(--accent)" />
            使い方ガイドを見る
          </button>
        )}
      </div>
      <div className="welcome__features">
        {FEATURES.map((f) => (
          <div key={f.title} className="welcome__feature">
            {f.icon}
            <div className="welcome__feature-title">{f.title}</div>
            <div className="welcome__feature-text">{f.text}</div>
          </div>
        ))}
      </div>
    </div>
  );
}
