import {
  CircleAlert,
  CircleCheck,
  Database,
  Info,
  Monitor,
  RefreshCw,
  SlidersVertical,
  Sparkles,
  Trash2,
  TriangleAlert,
  Zap,
  type LucideIcon,
} from "lucide-react";
import { useState } from "react";
import { useLatest } from "../lib/useLatest";
import { BackendApi } from "../shell/backendApi";
import { confirmAction } from "../shell/confirm";
import type { DialogSettings, ScanResult } from "../types";
import { APP_VERSION } from "./appVersion";
import { ModalDialog } from "./ModalDialog";
import "./SettingsDialog.css";

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  /** Reloads the gallery's items with the current filter. */
  onRefreshData: () => void;
  /** The seven settings the dialog shows, built by App from its current state. */
  appSettings: DialogSettings;
  /** App takes the record's values into its state. */
  onUpdateSettings: (record: DialogSettings) => void;
  /** Saves App's complete settings through its one save chain; resolves once that save is done. */
  onSaveSettings: () => Promise<void>;
}

type Action = "quick" | "reparse" | "cleanup" | "full" | "clear";

interface Status {
  text: string;
  failed: boolean;
}

const CLEAR_QUESTION = "データベースとインメモリキャッシュをすべて消去しますか？\n（実ファイルは削除されません）";

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** What each maintenance action runs and the text it leaves when it completes. */
const ACTIONS: Record<Action, () => Promise<string>> = {
  quick: async () => {
    const r: ScanResult = await BackendApi.quickRescan();
    return `差分スキャン完了: 追加 ${r.added}件 / 更新 ${r.updated}件 / 削除 ${r.deleted}件 (全${r.total_scanned}ファイル走査)`;
  },
  reparse: async () => `未解析メタデータの再解析が完了しました（${await BackendApi.rescanUnparsedMetadata()}件 更新）。`,
  cleanup: async () =>
    `存在しないファイルおよび監視対象外ファイルの整理が完了しました（${await BackendApi.cleanupMissingItems()}件 削除）。`,
  full: async () => `全フォルダの完全再スキャンが完了しました（${await BackendApi.rescanAllFolders()}件 処理）。`,
  clear: async () => {
    await BackendApi.clearDatabase();
    return "データベースとキャッシュを消去しました。";
  },
};

interface ActionButton {
  action: Action;
  label: string;
  running: string;
  tooltip: string;
  icon: LucideIcon;
  amber?: boolean;
}

const MAINTENANCE: ActionButton[] = [
  {
    action: "quick",
    label: "今すぐ差分スキャン",
    running: "スキャン中...",
    tooltip: "タイムスタンプ比較で変更ファイルのみ更新",
    icon: RefreshCw,
  },
  {
    action: "reparse",
    label: "未解析メタデータを再解析",
    running: "解析中...",
    tooltip: "未解析のファイルだけを再スキャン",
    icon: Sparkles,
  },
  {
    action: "cleanup",
    label: "存在しないファイルを整理",
    running: "整理中...",
    tooltip: "削除・移動された存在しないファイルをDBから整理",
    icon: Trash2,
    amber: true,
  },
  {
    action: "full",
    label: "全フォルダの完全再スキャン",
    running: "全再スキャン中...",
    tooltip: "全ファイルを完全に再走査",
    icon: RefreshCw,
  },
];

/** Settings and catalog maintenance. Always mounted: closing only hides it, so running actions carry on. */
export function SettingsDialog({
  isOpen,
  onClose,
  onRefreshData,
  appSettings,
  onUpdateSettings,
  onSaveSettings,
}: SettingsDialogProps) {
  const [running, setRunning] = useState<ReadonlySet<Action>>(() => new Set());
  const [isRelaunching, setRelaunching] = useState(false);
  const [needsRestart, setNeedsRestart] = useState(false);
  const [statusMessage, setStatusMessage] = useState<Status | null>(null);
  const [relaunchError, setRelaunchError] = useState<string | null>(null);

  // Actions outlive the render that started them; they reload through the latest callback.
  const refresh = useLatest(onRefreshData);

  const quickScanEnabled = appSettings.quick_scan_on_startup ?? true;
  const gpuEnabled = !(appSettings.disable_gpu ?? false);

  const setFlag = (action: Action, on: boolean) =>
    setRunning((prev) => {
      const next = new Set(prev);
      if (on) next.add(action);
      else next.delete(action);
      return next;
    });

  const runAction = async (action: Action) => {
    if (running.has(action)) return;
    setFlag(action, true);
    setStatusMessage(null);
    try {
      const text = await ACTIONS[action]();
      setStatusMessage({ text, failed: false });
      refresh.current();
    } catch (e) {
      setStatusMessage({ text: `エラーが発生しました: ${errorText(e)}`, failed: true });
    } finally {
      setFlag(action, false);
    }
  };

  const clearCatalog = async () => {
    if (running.has("clear")) return;
    if (!(await confirmAction(CLEAR_QUESTION))) return;
    await runAction("clear");
  };

  const toggleQuickScan = async () => {
    onUpdateSettings({ ...appSettings, quick_scan_on_startup: !quickScanEnabled });
    await onSaveSettings();
  };

  const toggleGpu = async () => {
    onUpdateSettings({ ...appSettings, disable_gpu: gpuEnabled });
    // The restart must find the new value stored.
    await onSaveSettings();
    setNeedsRestart(true);
  };

  const relaunch = async () => {
    setRelaunching(true);
    setRelaunchError(null);
    try {
      // Answers only when it fails: the process ends otherwise.
      await BackendApi.relaunchApp();
    } catch (e) {
      setRelaunchError(`再起動に失敗しました: ${errorText(e)}`);
      setRelaunching(false);
    }
  };

  if (!isOpen) return null;

  const StatusIcon = statusMessage?.failed ? CircleAlert : CircleCheck;

  return (
    <ModalDialog
      testId="settings-dialog"
      label="設定 (Settings)"
      classes={{ backdrop: "sd-overlay", panel: "sd-panel", header: "sd-header", footer: "sd-footer" }}
      icon={<SlidersVertical size={18} color="var(--accent)" />}
      title="設定 (Settings)"
      closeLabel="閉じる"
      onClose={onClose}
    >
      <div className="sd-body">
        <section className="sd-card">
          <div className="sd-card-heading">
            <Database size={15} color="var(--accent)" />
            <span>データベース ＆ メンテナンス</span>
          </div>
          <p className="sd-note">起動時の高速差分スキャンや、インデックス・メタデータの再構築を管理します。</p>

          <div className="sd-row">
            <div className="sd-row-text">
              <div className="sd-row-title">
                <Zap size={13} color="var(--accent)" />
                <span>起動時の差分クイックスキャン</span>
              </div>
              <p className="sd-note">アプリ起動時に新規ファイルや変更されたファイルのみを高速スキャンします。</p>
            </div>
            <Switch on={quickScanEnabled} label="起動時の差分クイックスキャン" onClick={() => void toggleQuickScan()} />
          </div>

          <div className="sd-actions">
            {MAINTENANCE.map(({ action, label, running: runningLabel, tooltip, icon: Icon, amber }) => {
              const busy = running.has(action);
              return (
                <button
                  key={action}
                  type="button"
                  className="sd-action"
                  title={tooltip}
                  disabled={busy}
                  onClick={() => void runAction(action)}
                >
                  <Icon size={13} color={amber ? "var(--amber-400)" : "var(--accent)"} className={busy ? "animate-spin" : undefined} />
                  <span>{busy ? runningLabel : label}</span>
                </button>
              );
            })}
          </div>

          <button
            type="button"
            className="sd-clear"
            disabled={running.has("clear")}
            onClick={() => void clearCatalog()}
          >
            <Trash2 size={13} />
            <span>{running.has("clear") ? "消去中..." : "データベースを完全クリア"}</span>
          </button>

          {statusMessage && (
            <div className={`sd-status${statusMessage.failed ? " sd-status-failed" : ""}`} role="status">
              <StatusIcon size={15} className="sd-status-icon" />
              <span>{statusMessage.text}</span>
            </div>
          )}
        </section>

        <section className="sd-card">
          <div className="sd-row sd-row-plain">
            <div className="sd-row-text">
              <div className="sd-card-heading">
                <Monitor size={15} color="var(--accent)" />
                <span>GPU ハードウェアアクセラレーション</span>
              </div>
              <p className="sd-note">
                {gpuEnabled
                  ? "GPUを活用してウィンドウの描画とスクロールをスムーズに行います。"
                  : "GPU描画を無効にし、CPUによるソフトウェア描画で動作します。"}
              </p>
            </div>
            <Switch
              on={gpuEnabled}
              label="GPUアクセラレーションを切り替え"
              tooltip="GPUアクセラレーションを切り替え"
              onClick={() => void toggleGpu()}
            />
          </div>
          {needsRestart && (
            <div className="sd-restart">
              <div className="sd-restart-line">
                <div className="sd-restart-text">
                  <TriangleAlert size={14} />
                  <span>設定反映には再起動が必要です</span>
                </div>
                <button
                  type="button"
                  className="sd-restart-button"
                  disabled={isRelaunching}
                  onClick={() => void relaunch()}
                >
                  <RefreshCw size={13} className={isRelaunching ? "animate-spin" : undefined} />
                  <span>{isRelaunching ? "処理中..." : "今すぐ再起動"}</span>
                </button>
              </div>
              {relaunchError && (
                <p className="sd-restart-error" role="alert">
                  {relaunchError}
                </p>
              )}
            </div>
          )}
        </section>

        <div className="sd-version">
          <div className="sd-version-name">
            <Info size={13} />
            <span>Tessary v{APP_VERSION}</span>
          </div>
          <span className="sd-credit">WebKitGTK デスクトップシェル + 60fps 仮想化ギャラリー</span>
        </div>
      </div>
    </ModalDialog>
  );
}

function Switch({ on, label, tooltip, onClick }: { on: boolean; label: string; tooltip?: string; onClick: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      title={tooltip}
      className={`sd-switch${on ? " sd-switch-on" : ""}`}
      onClick={onClick}
    >
      <span className="sd-knob" />
    </button>
  );
}
