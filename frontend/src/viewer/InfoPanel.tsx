import { useEffect, useMemo, useRef, useState } from "react";
import {
  Check,
  Copy,
  FileCode,
  FolderOpen,
  Layers,
  LoaderCircle,
  SlidersVertical,
  Sparkles,
  Tag,
  Trash2,
} from "lucide-react";
import type { GenerationMetadata, MediaItem } from "../types";
import { BackendApi } from "../shell/backendApi";
import { copyText } from "../lib/clipboard";
import { formatDateTime, formatPixelSize, formatSizeMB } from "../lib/format";
import { PanelHeader } from "../ui/PanelHeader";
import { formatWorkflow, isNonEmptyText } from "./metadataFormat";
import { limitList, limitText, PANEL_LIST_LIMIT, PROMPT_SHOW_LIMIT_BYTES, WORKFLOW_SHOW_LIMIT_BYTES } from "./textLimit";
import "./InfoPanel.css";

export interface InfoPanelProps {
  item: MediaItem;
  onClose: () => void;
  onDelete: () => void;
}

type CopyTarget = "path" | "prompt" | "negative" | "workflow";

const COPY_MARK_MS = 2000;

interface MetadataView {
  loading: boolean;
  metadata: GenerationMetadata | null;
}

/**
 * The parameters to show for `item`: its own when it carries them, else the
 * catalog's answer for its id. An answer for an item no longer shown is dropped.
 */
function useItemMetadata(item: MediaItem): MetadataView {
  const [answer, setAnswer] = useState<{ id: string; metadata: GenerationMetadata | null } | null>(null);
  const mustAsk = !item.metadata && item.has_metadata;

  useEffect(() => {
    if (!mustAsk) return;
    const id = item.id;
    let shown = true;
    void BackendApi.getItemMetadata(id).then((metadata) => {
      if (shown) setAnswer({ id, metadata });
    });
    return () => {
      shown = false;
      // No cache: coming back to this item asks again.
      setAnswer(null);
    };
  }, [item.id, mustAsk]);

  if (item.metadata) return { loading: false, metadata: item.metadata };
  if (!item.has_metadata) return { loading: false, metadata: null };
  if (answer && answer.id === item.id) return { loading: false, metadata: answer.metadata };
  return { loading: true, metadata: null };
}

function useCopyMark() {
  const [copied, setCopied] = useState<CopyTarget | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = (target: CopyTarget, text: string | null | undefined) => {
    // Written first, inside the click, while the click still counts as the user's.
    void copyText(text ?? "");
    setCopied(target);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(null), COPY_MARK_MS);
  };
  return { copied, copy };
}

export function InfoPanel({ item, onClose, onDelete }: InfoPanelProps) {
  const { loading, metadata } = useItemMetadata(item);
  const { copied, copy } = useCopyMark();
  const [workflowExpanded, setWorkflowExpanded] = useState(false);
  const pixelSize = formatPixelSize(item.width, item.height);

  return (
    <aside className="info-panel" aria-label="メタデータ & 情報">
      <PanelHeader
        className="info-panel__header"
        icon={<Sparkles size={16} color="var(--accent)" />}
        title="メタデータ & 情報"
        closeIconSize={16}
        closeLabel="閉じる"
        onClose={onClose}
      />

      <div className="info-panel__body">
        <section className="info-card">
          <div className="info-card__name-row">
            <span className="info-card__name" title={item.file_name}>
              {item.file_name}
            </span>
            <button
              type="button"
              className="info-card__path-button"
              title="完全なファイルパスをコピー"
              onClick={() => copy("path", item.path)}
            >
              {copied === "path" ? <Check size={12} /> : <Copy size={12} />}
              <span>{copied === "path" ? "コピー完了" : "パスをコピー"}</span>
            </button>
          </div>
          <dl className="info-grid">
            <Fact label="形式: " value={item.extension.toUpperCase()} />
            <Fact label="サイズ: " value={formatSizeMB(item.file_size, 2)} />
            {pixelSize && <Fact wide label="解像度: " value={pixelSize} />}
            <Fact wide label="作成日時: " value={formatDateTime(item.created_at)} />
            <div className="info-grid__fact info-grid__fact--wide">
              <dt>場所: </dt>
              <dd className="info-grid__folder" title={item.directory}>
                {item.directory}
              </dd>
            </div>
          </dl>
        </section>

        {loading ? (
          <div className="info-panel__loading" role="status">
            <LoaderCircle size={20} color="var(--accent)" className="info-panel__spinner" />
            <span>メタデータ読み込み中...</span>
          </div>
        ) : metadata ? (
          <MetadataBlocks
            metadata={metadata}
            copied={copied}
            onCopy={copy}
            workflowExpanded={workflowExpanded}
            onToggleWorkflow={() => setWorkflowExpanded((v) => !v)}
          />
        ) : (
          <div className="info-panel__none">AI生成メタデータは見つかりませんでした</div>
        )}
      </div>

      <footer className="info-panel__footer">
        <button
          type="button"
          className="info-panel__reveal"
          title="エクスプローラーでこのファイルを表示"
          onClick={() => void BackendApi.showInExplorer(item.path)}
        >
          <FolderOpen size={14} color="var(--accent)" />
          <span>フォルダで開く</span>
        </button>
        <button type="button" className="info-panel__trash" title="OSのゴミ箱へ移動" onClick={onDelete}>
          <Trash2 size={16} />
        </button>
      </footer>
    </aside>
  );
}

function Fact({ label, value, wide = false, mono = false }: { label: string; value: string; wide?: boolean; mono?: boolean }) {
  return (
    <div className={wide ? "info-grid__fact info-grid__fact--wide" : "info-grid__fact"}>
      <dt>{label}</dt>
      <dd className={mono ? "info-grid__mono" : undefined}>{value}</dd>
    </div>
  );
}

interface MetadataBlocksProps {
  metadata: GenerationMetadata;
  copied: CopyTarget | null;
  onCopy: (target: CopyTarget, text: string | null) => void;
  workflowExpanded: boolean;
  onToggleWorkflow: () => void;
}

function MetadataBlocks({ metadata, copied, onCopy, workflowExpanded, onToggleWorkflow }: MetadataBlocksProps) {
  const m = metadata;
  const loras = limitList(m.loras);
  const tags = limitList(m.tags);
  return (
    <>
      <div className="meta-tool">
        <span className="meta-label">生成ツール:</span>
        <span className="meta-tool__badge">{m.tool_type.toUpperCase()}</span>
      </div>

      {isNonEmptyText(m.positive_prompt) && (
        <PromptBlock
          heading="プロンプト (Prompt)"
          text={m.positive_prompt}
          isCopied={copied === "prompt"}
          onCopy={() => onCopy("prompt", m.positive_prompt)}
          variant="positive"
        />
      )}
      {isNonEmptyText(m.negative_prompt) && (
        <PromptBlock
          heading="ネガティブプロンプト"
          text={m.negative_prompt}
          isCopied={copied === "negative"}
          onCopy={() => onCopy("negative", m.negative_prompt)}
          variant="negative"
        />
      )}

      <section className="info-card meta-params">
        <div className="meta-params__heading">
          <SlidersVertical size={14} color="var(--accent)" />
          <span>生成パラメータ</span>
        </div>
        <dl className="info-grid">
          {isNonEmptyText(m.model_name) && (
            <div className="info-grid__fact info-grid__fact--wide">
              <dt>モデル: </dt>
              <dd className="meta-params__model" title={m.model_name}>
                {m.model_name}
              </dd>
            </div>
          )}
          {m.seed != null && <Fact mono label="Seed: " value={m.seed} />}
          {m.steps != null && <Fact mono label="Steps: " value={String(m.steps)} />}
          {isNonEmptyText(m.sampler) && <Fact label="Sampler: " value={m.sampler} />}
          {m.cfg_scale != null && <Fact mono label="CFG: " value={String(m.cfg_scale)} />}
        </dl>
      </section>

      {m.loras.length > 0 && (
        <section className="meta-block">
          <div className="meta-block__heading meta-label">
            <Layers size={13} />
            <span>LoRA ({m.loras.length})</span>
          </div>
          <ul className="meta-loras">
            {loras.shown.map((lora, i) => (
              <li key={i} className="meta-loras__row">
                <span className="meta-loras__name" title={lora.name}>
                  {lora.name}
                </span>
                <span className="meta-loras__weight">{String(lora.weight)}</span>
              </li>
            ))}
          </ul>
          <ListLimitNote hidden={loras.hidden} />
        </section>
      )}

      {m.tags.length > 0 && (
        <section className="meta-block">
          <div className="meta-block__heading meta-label">
            <Tag size={13} />
            <span>抽出タグ ({m.tags.length})</span>
          </div>
          <ul className="meta-tags">
            {tags.shown.map((tag, i) => (
              <li key={i} className="meta-tags__chip">
                {tag}
              </li>
            ))}
          </ul>
          <ListLimitNote hidden={tags.hidden} />
        </section>
      )}

      {isNonEmptyText(m.raw_workflow_json) && (
        <section className="meta-block">
          <div className="meta-block__heading">
            <button
              type="button"
              className="meta-workflow__toggle"
              aria-expanded={workflowExpanded}
              onClick={onToggleWorkflow}
            >
              <FileCode size={13} />
              <span>ComfyUI ワークフロー JSON</span>
            </button>
            <button
              type="button"
              className="meta-copy"
              aria-label="ワークフローをコピー"
              onClick={() => onCopy("workflow", m.raw_workflow_json)}
            >
              {copied === "workflow" ? <Check size={12} /> : <Copy size={12} />}
              <span>コピー</span>
            </button>
          </div>
          {workflowExpanded && <WorkflowText json={m.raw_workflow_json} />}
        </section>
      )}
    </>
  );
}

interface PromptBlockProps {
  heading: string;
  text: string;
  isCopied: boolean;
  onCopy: () => void;
  variant: "positive" | "negative";
}

function PromptBlock({ heading, text, isCopied, onCopy, variant }: PromptBlockProps) {
  return (
    <section className="meta-block">
      <div className="meta-block__heading">
        <span className="meta-label">{heading}</span>
        <button type="button" className="meta-copy" aria-label={`${heading}をコピー`} onClick={onCopy}>
          {isCopied ? <Check size={12} /> : <Copy size={12} />}
          <span>{isCopied ? "コピー完了" : "コピー"}</span>
        </button>
      </div>
      <BoundedText className={`meta-prompt meta-prompt--${variant}`} element="p" text={text} limit={PROMPT_SHOW_LIMIT_BYTES} />
    </section>
  );
}

function WorkflowText({ json }: { json: string }) {
  // The viewer redraws on every pan step and video tick: a large workflow is formatted once.
  const text = useMemo(() => formatWorkflow(json), [json]);
  return <BoundedText className="meta-workflow__text" element="pre" text={text} limit={WORKFLOW_SHOW_LIMIT_BYTES} />;
}

/** A text laid out up to the panel's bound, with a note when the rest is left out (copy still takes all of it). */
function BoundedText(props: { className: string; element: "p" | "pre"; text: string; limit: number }) {
  const { className, element: Element, text, limit } = props;
  const shown = useMemo(() => limitText(text, limit), [text, limit]);
  return (
    <>
      <Element className={className}>{shown.text}</Element>
      {shown.truncated && (
        <p className="meta-limit-note">
          {`長いため、先頭の ${limit / 1024} KiB のみ表示しています。残りは表示されません（コピーでは全文をコピーします）。`}
        </p>
      )}
    </>
  );
}

function ListLimitNote({ hidden }: { hidden: number }) {
  if (hidden === 0) return null;
  return (
    <p className="meta-limit-note">{`先頭の ${PANEL_LIST_LIMIT} 件のみ表示しています。残りの ${hidden.toLocaleString()} 件は表示されません。`}</p>
  );
}
